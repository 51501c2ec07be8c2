// Reading the kernel's /proc, /sys and cgroup files without the heap: open,
// read(2) into the caller's buffer, close, with EINTR retried. No iostreams,
// no stdio, no allocation, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zema {
namespace linux_counters {

// Reads the file at path into buffer (size bytes, at least 1) and appends a NUL.
// Returns the text read, or an empty view with *ok false when the file cannot
// be opened or read. A file longer than the buffer is cut after its last
// complete line that fits, so a parser never sees half a number; the figures
// further down the file are then missing (4 KiB covers meminfo and status of
// today's kernels with room to spare).
std::string_view readTextFile(const char* path, char* buffer, std::size_t size,
                              bool* ok) noexcept;

// The same for folder + "/" + name (cgroup files). Fails when the path does
// not fit in PATH_MAX.
std::string_view readTextFileIn(const char* folder, const char* name, char* buffer,
                                std::size_t size, bool* ok) noexcept;

// Streams the file line by line through a 4 KiB stack buffer, for files of any
// length (/proc/self/mountinfo, /proc/stat). visit(context, line) gets each
// line without its '\n' and returns false to stop. A line longer than the
// buffer is skipped. Returns false when the file cannot be opened or read.
using LineVisitor = bool (*)(void* context, std::string_view line);
bool forEachFileLine(const char* path, LineVisitor visit, void* context) noexcept;

// Copies the first line of the file that starts with prefix (no '\n') into
// out, NUL-terminated. False if there is none, it does not fit, or the file
// cannot be read.
bool readFileLineStartingWith(const char* path, std::string_view prefix, char* out,
                              std::size_t outSize) noexcept;

// Counts the entries of a folder whose names are all digits (/proc: one per
// process), from the names alone (getdents64 into a stack buffer; no stat,
// and no opendir, which allocates). Returns -1 when the folder cannot be read.
std::int64_t countNumericEntries(const char* folder) noexcept;

// True if the file exists (access F_OK).
bool fileExists(const char* path) noexcept;

}  // namespace linux_counters
}  // namespace zema
