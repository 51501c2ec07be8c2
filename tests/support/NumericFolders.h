// The folders named by digits only in a folder (in /proc, one per process),
// listed through a KeptFile opened for the one listing; -1 when the folder
// cannot be read.
#pragma once

#include <cstdint>

#include "ZEMACommon/os/linux/ProcFiles.h"

namespace zema::testing {

inline std::int64_t numericFolders(const char* folder) {
  linux_counters::KeptFile kept(folder);
  linux_counters::FolderListing listing;
  return kept.list(&listing) ? listing.numericFolders : -1;
}

inline std::int64_t numericFolders(linux_counters::KeptFile& kept) {
  linux_counters::FolderListing listing;
  return kept.list(&listing) ? listing.numericFolders : -1;
}

}  // namespace zema::testing
