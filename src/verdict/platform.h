// What sekto-verdict asks of the system: a device's facts, the CPUs' idle
// states, the program's own place and terminals. One half for Linux, one for
// FreeBSD.
#ifndef SEKTO_VERDICT_PLATFORM_H
#define SEKTO_VERDICT_PLATFORM_H

#include <cstddef>
#include <string>
#include <vector>

#include "device.h"

// sekto-verdict's getopt option string, with whatever the platform needs to keep the arguments in order.
extern const char verdict_option_string[];

// Fills g for the device at path; 1 for a disk device, 0 for any other file, -1 with errno.
int query_geometry(const char *path, reported_geometry *g);

// Fills id for the device at path; 1 for a disk device, 0 for any other file, -1 with errno.
int query_identity(const char *path, drive_identity *id);

// Fills s with where the block device at path lies; 1 for a disk device, 0 for any other file, -1 with errno.
int query_stack(const char *path, device_stack *s);

// Fills o for the device at path; 1 for a disk device, 0 for any other file, -1 with errno.
int query_origin(const char *path, device_origin *o);

// Lists the partitions of the whole disk at path by their start, then the devices built on the disk or on
// them; 1, 0 where the system cannot list them (as for a partition, or any other file), -1 with errno.
int list_partitions(const char *path, std::vector<partition_info> &parts);

// The whole disks with media that the system lists, as device paths in natural order of their names:
// sysfs's on Linux, kern.disks on FreeBSD; -1 with errno where the list cannot be had.
int list_disks(std::vector<std::string> &disks);

// The whole disks with media in a sysfs block directory ("/sys/block"), as /dev paths in natural order:
// those with a size, but for the devices that lie on others or live in RAM; -1 with errno.
int sysfs_disks(const std::string &block_dir, std::vector<std::string> &disks);

// The disks that FreeBSD's kern.disks names, separated by blanks, as /dev paths in natural order.
std::vector<std::string> kern_disks(const std::string &value);

// Whether name a comes before name b in natural order, digits by their value: loop2 before loop10.
bool natural_less(const std::string &a, const std::string &b);

// Opens the disk at path for reading as sekto would, and closes it again; 0, or -1 with errno.
int try_open_disk(const char *path);

// Whether a write through O_SYNC to a disk device can complete in the drive's volatile write cache, short of the medium.
bool sync_stops_at_write_cache();

// Asks the CPUs to stay out of deep idle while the descriptor returned stays open; -1 with errno.
int hold_cpus_awake();

// The directory of the running program's own file, or "" when it cannot be found.
std::string program_directory(const char *argv0);

// Opens a pseudo-terminal whose output passes bytes unchanged; -1 with errno.
int open_raw_pty(int *master, int *slave);

// The width of the terminal on fd: its columns, 80 where it does not say, 0 when fd is no terminal.
size_t terminal_width(int fd);

// The height of the terminal on fd: its rows, 24 where it does not say, 0 when fd is no terminal.
size_t terminal_rows(int fd);

#endif
