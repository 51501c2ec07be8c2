// Putting a finished output in place of the file it replaces.
#pragma once

#include <filesystem>
#include <system_error>

namespace zemapcs_report {

// Renames `from` to `to`, which is a regular file or missing, in one step:
// a reader sees the old file or the new one, never neither. False, with
// the system's error in `ec`, when it could not (then `from` is still
// there).
//
// On Linux an existing `to` is swapped with `from` (renameat2
// RENAME_EXCHANGE) and the old file then removed. A plain rename over a
// file makes ext4 allocate and start writing out the whole new file before
// it returns (its safeguard, for power loss, of renames without fsync):
// about 100 ms per 100 MB of CSV, at the end of the run. The outputs are
// made again by running again, and were never synced.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

}  // namespace zemapcs_report
