// Helpers that the Linux and FreeBSD halves of sekto-verdict's platform layer share.
#ifndef SEKTO_VERDICT_PLATFORM_INTERNAL_H
#define SEKTO_VERDICT_PLATFORM_INTERNAL_H

#include <cstdint>
#include <optional>
#include <string>

// Closes fd and returns -1 with the errno of the failure before.
int fail_closing(int fd);

// The directory part of a path: "/usr/bin" for /usr/bin/sekto-verdict, "" for a bare name.
std::string directory_of(const std::string &path);

// The directory of the running program's file as the system knows it, or "".
std::string own_program_directory();

// A number from a file of a sysfs directory; none where it has none, or a negative one.
std::optional<int64_t> sysfs_value(const std::string &dir, const char *file);

// A count of 512-byte units from a file of a sysfs directory, in bytes, as sysfs counts starts and sizes
// whatever the sector size; none where it has none.
std::optional<int64_t> sysfs_bytes(const std::string &dir, const char *file);

// The first line of a sysfs file without the blanks that pad it, or "".
std::string sysfs_text(const std::string &dir, const char *file);

// Whether a sysfs directory is a partition's: it holds "partition" and lies in its disk's.
bool is_partition(const std::string &dir);

#endif
