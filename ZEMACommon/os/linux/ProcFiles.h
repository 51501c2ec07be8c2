// Reading the kernel's /proc, /sys and cgroup files without the heap: open,
// read(2) into the caller's buffer, close, with EINTR retried; or, for the
// files read at every sample, a descriptor kept open and read with pread(2)
// (KeptFile). No iostreams, no stdio, no allocation, no exceptions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace zema {
namespace linux_counters {

// The parts one after the other into out (outSize bytes), NUL-terminated;
// false, with out empty, when they do not fit.
bool joinPath(std::initializer_list<std::string_view> parts, char* out,
              std::size_t outSize) noexcept;

// Reads the file at path into buffer (size bytes, at least 1) and appends a NUL.
// Returns the text read, or an empty view with *ok false when the file cannot
// be opened or read. A file longer than the buffer is cut after its last
// complete line that fits, so a parser never sees half a number; the figures
// further down the file are then missing (4 KiB covers meminfo and status of
// today's kernels with room to spare).
std::string_view readTextFile(const char* path, char* buffer, std::size_t size,
                              bool* ok) noexcept;

// Streams the file line by line through a 4 KiB stack buffer, for files of any
// length (/proc/self/mountinfo). visit(context, line) gets each
// line without its '\n' and returns false to stop. A line longer than the
// buffer is skipped. Returns false when the file cannot be opened or read.
using LineVisitor = bool (*)(void* context, std::string_view line);
bool forEachFileLine(const char* path, LineVisitor visit, void* context) noexcept;

// The entries of a folder by kind: folders named by digits only (in /proc,
// one per process) and the other folders, "." and ".." left out, from the
// names alone (getdents64 into a stack buffer; no stat, and no opendir,
// which allocates).
struct FolderListing {
  std::int64_t numericFolders = 0;
  std::int64_t otherFolders = 0;
};

// The first file of the kernel's that could not be read, said once per
// process on stderr: "ZEMACommon: cannot read <path>: <strerror>; the
// figures it gives are 0". `error` is the errno of the failure (0: the file
// read does not look like the kernel's). Never allocates.
void sayUnreadableOnce(const char* path, int error) noexcept;

// True if the file exists (access F_OK).
bool fileExists(const char* path) noexcept;

// True if text has the shape of the file it should come from (a test of a
// few bytes, see ProcParsers.h): the check a KeptFile makes of what it read.
using TextSignature = bool (*)(std::string_view text);

// This process's id, learnt once per fork generation (platform/ForkHooks.h):
// no system call after the first.
std::uint64_t ownProcessId() noexcept;

// A file (or folder) read at every sample, through a descriptor kept open:
// one pread(2) from offset 0 per read, where open, read and close would cost
// three system calls and the kernel's path lookup. The kernel hands over a
// /proc, /sys or cgroup file's whole text in one read when the buffer can
// hold it.
//
// The descriptor is opened (O_CLOEXEC) at the first read and closed when the
// object is destroyed, at module unload. It is opened again:
//  - when the descriptor no longer refers to the file it opened: a host that
//    closes descriptors it did not open (daemons close 3 to 63) may be given
//    the same number for a file of its own. A file with a signature is
//    checked by its content after each read, at no cost, and by its identity
//    (st_dev and st_ino, saved at open) only when the read or the content
//    fails; any other file by its identity with one fstat(2) before each
//    read. A file that says whose it is (/proc/self/status: "Tgid:") is
//    checked for that too, at no cost: another process's file of the same
//    shape (the host's /proc/1/status at our number) is never read as ours.
//    A number that now belongs to the host is left open and its offset
//    untouched (pread and fstat move nothing): it is forgotten, and the file
//    opened again at a new number;
//  - when a read fails; the old descriptor is closed only if it still
//    refers to the file we opened;
//  - in a child after fork: a kept /proc/self/... descriptor names the
//    process that opened it, so the child's reads would show its parent.
//
// Reads may run on several threads at once.
class KeptFile {
 public:
  // folder + "/" + name, or folder alone when name is nullptr. Both must
  // outlive the object (string literals, or module-lifetime storage).
  // `owner`, for a file that says whose it is: true when a text that has the
  // signature's shape is this process's.
  constexpr explicit KeptFile(const char* folder, const char* name = nullptr,
                              TextSignature signature = nullptr,
                              TextSignature owner = nullptr) noexcept
      : folder_(folder), name_(name), signature_(signature), owner_(owner) {}
  // The first folderLength bytes of folder (need not end there) + "/" + name.
  constexpr KeptFile(const char* folder, std::size_t folderLength, const char* name,
                     TextSignature signature = nullptr) noexcept
      : folder_(folder), name_(name), signature_(signature), folderLength_(folderLength) {}
  ~KeptFile();
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // As readTextFile. With `error`, the errno of a failed read there (0 when
  // what was read did not look like the file).
  std::string_view read(char* buffer, std::size_t size, bool* ok, int* error = nullptr) noexcept;
  // The path it opens.
  const char* path() const noexcept { return name_ == nullptr ? folder_ : nullptr; }
  // The entries of a kept folder (FolderListing), identity checked, then
  // rewound for each listing; false when the folder cannot be read.
  bool list(FolderListing* listing) noexcept;
  // The link count of the kept file or folder (fstat, identity checked);
  // -1 when it cannot be had.
  std::int64_t linkCount() noexcept;

 private:
  int descriptor(int flags) noexcept;  // opens when needed; -1 on failure
  void forget(int fd) noexcept;           // closes fd if it is still the file we opened
  void disown(int fd) noexcept;           // forgets fd without closing it: the host's now
  bool isOurs(const struct stat& info) const noexcept;
  int checkedDescriptor(int flags, struct stat* info) noexcept;  // fstat'ed and ours, or -1

  const char* folder_;
  const char* name_;
  TextSignature signature_;
  TextSignature owner_ = nullptr;
  std::size_t folderLength_ = 0;  // 0: all of folder_
  // The descriptor plus one (0: none) in the low 32 bits, the fork
  // generation (base/ForkHooks.h) it was opened in above them, in one
  // word so that a reader sees both or neither; dev_ and ino_ identify its
  // file.
  std::atomic<std::uint64_t> state_{0};
  std::atomic<dev_t> dev_{0};
  std::atomic<ino_t> ino_{0};
};

}  // namespace linux_counters
}  // namespace zema
