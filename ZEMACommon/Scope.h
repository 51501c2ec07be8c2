// ZEMACommon/Scope.h: a scope's footprint as one "Chn:" pair. Optional and
// inline; it adds nothing to what the library exports.
//
//   void Viewer::Load() {
//     ZEMAPCS_SCOPE(2, "Viewer", "model");   // In now, Out when Load returns
//     ...
//   }
//
// The In report ("=>") is made when the object is built and the Out report
// ("<=") when it is destroyed, on every way out of the scope: return, break,
// and an exception passing through (the Out report is then made during
// unwinding; it never throws). Both carry the same level, class, function
// and information. With both channels off a scope costs two inactive
// tracker calls.
#pragma once

#include "ZEMACommon/ZEMACommon.h"

namespace zema {

class PCSScope {
 public:
  // The texts are kept as pointers, not copied: they must outlive the scope
  // (string literals and __func__ do).
  PCSScope(int level, const char* className, const char* functionName,
           const char* information) noexcept
      : level_(level), className_(className), functionName_(functionName),
        information_(information) {
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level_, className_, functionName_, PCSMark_In,
                                                   information_);
  }
  ~PCSScope() {
    ZemalinkPCSTracker::PCSTop_DeltaFromLastPCSTop(level_, className_, functionName_, PCSMark_Out,
                                                   information_);
  }
  PCSScope(const PCSScope&) = delete;
  PCSScope& operator=(const PCSScope&) = delete;
  PCSScope(PCSScope&&) = delete;
  PCSScope& operator=(PCSScope&&) = delete;

 private:
  int level_;
  const char* className_;
  const char* functionName_;
  const char* information_;
};

}  // namespace zema

#define ZEMAPCS_SCOPE_JOIN2(a, b) a##b
#define ZEMAPCS_SCOPE_JOIN(a, b) ZEMAPCS_SCOPE_JOIN2(a, b)

// A PCSScope for the rest of the enclosing block, named after the enclosing
// function (__func__: "Load" for Viewer::Load).
#define ZEMAPCS_SCOPE(level, className, information)                                     \
  const ::zema::PCSScope ZEMAPCS_SCOPE_JOIN(zemapcsScope_, __LINE__)((level), (className), \
                                                                     __func__, (information))
