#include "write/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zemapcs_report {

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  ec.clear();
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    // `from` names what stood at `to` now. Only a regular file is replaced:
    // anything else (a folder made there meanwhile) is swapped back, and
    // the plain rename below says what the system says of it.
    struct stat old {};
    if (lstat(from.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      // Should it stay (its folder changed under the run), it is a hidden
      // ".partial" file, as after a run cut short.
      unlink(from.c_str());
      return true;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
      ec.assign(errno, std::generic_category());
      return false;
    }
  } else {
    // No file to swap with (ENOENT), or a file system or kernel without the
    // swap: a plain rename.
    const int swap_error = errno;
    if (swap_error != ENOENT && swap_error != EINVAL && swap_error != ENOSYS && swap_error != EOPNOTSUPP) {
      ec.assign(swap_error, std::generic_category());
      return false;
    }
  }
  std::filesystem::rename(from, to, ec);
  return !ec;
}

}  // namespace zemapcs_report
