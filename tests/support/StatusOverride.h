// A base for test helpers that replace some calls of the status table in use:
// for the helper's lifetime the table in use is a copy of the one before, with
// the calls the helper replaces, and the one before is put back at the end.
#pragma once

#include "ZEMACommon/os/StatusApi.h"

namespace zema::testing {

// Derived sets its calls in table() and then calls install(). Its calls are
// static, as the table needs: they reach the helper through current() and the
// table they replace through base(). One helper of a kind at a time.
template <typename Derived>
class StatusOverride {
 public:
  StatusOverride(const StatusOverride&) = delete;
  StatusOverride& operator=(const StatusOverride&) = delete;

 protected:
  StatusOverride() : original_(&statusApi()), base_(statusApi()), table_(base_) {}
  ~StatusOverride() {
    setStatusApi(original_);
    self() = nullptr;
  }

  StatusApi& table() { return table_; }
  const StatusApi& base() const { return base_; }
  void install() {
    self() = static_cast<Derived*>(this);
    setStatusApi(&table_);
  }
  static Derived& current() { return *self(); }

 private:
  static Derived*& self() {
    static Derived* helper = nullptr;
    return helper;
  }

  const StatusApi* original_;  // the table in use before, put back at the end
  StatusApi base_;
  StatusApi table_;
};

}  // namespace zema::testing
