// sekto-verdict's view of a FreeBSD disk: the geometry GEOM reports, where the
// device lies and its partitions from GEOM's configuration, the drive's ident,
// and the disks that kern.disks names.
#ifdef __FreeBSD__
#include <sys/types.h>
#include <sys/disk.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysctl.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "layers.h"
#include "platform.h"
#include "platform_internal.h"

// A text sysctl of GEOM's, "" where it cannot be read.
static std::string geom_sysctl(const char *name)
{
	size_t len = 0;
	std::string s;

	if (sysctlbyname(name, nullptr, &len, nullptr, 0) == -1)
		return s;
	s.resize(len);
	if (sysctlbyname(name, &s[0], &len, nullptr, 0) == -1)
		return "";
	s.resize(strnlen(s.c_str(), len));
	return s;
}

// GEOM's configuration, a line per geom: "level class name mediasize sectorsize key value ...".
static std::vector<std::string> geom_conftxt()
{
	std::vector<std::string> lines;
	std::string s = geom_sysctl("kern.geom.conftxt");

	for (size_t pos = 0; pos < s.size();) {
		size_t nl = s.find('\n', pos);
		lines.push_back(s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
		pos = nl == std::string::npos ? s.size() : nl + 1;
	}
	return lines;
}

// The geom name of a device path: "ada0" for /dev/ada0.
static std::string geom_name(const char *path)
{
	const char *slash = strrchr(path, '/');
	return slash != nullptr ? slash + 1 : path;
}

// Opens a disk device for a query; 0 with *fd for a disk, 0 with *fd -1 for any other file, -1 with errno.
static int open_disk(const char *path, int *fd)
{
	struct stat st;

	// Non-blocking, so that a FIFO or a tape named by mistake cannot hang the query.
	*fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (*fd == -1)
		return -1;
	if (fstat(*fd, &st) == -1)
		return fail_closing(*fd);
	if (!S_ISCHR(st.st_mode)) {
		close(*fd);
		*fd = -1;
	}
	return 0;
}

int query_geometry(const char *path, reported_geometry *g)
{
	u_int sector;
	off_t stripe, offset;
	int fd;

	*g = reported_geometry{};
	if (open_disk(path, &fd) == -1)
		return -1;
	if (fd == -1)
		return 0;
	if (ioctl(fd, DIOCGSECTORSIZE, &sector) == 0)
		g->logical = sector;
	// GEOM reports a physical sector larger than the logical one as the stripe size.
	if (ioctl(fd, DIOCGSTRIPESIZE, &stripe) == 0)
		g->physical = stripe != 0 ? std::optional<int64_t>(stripe) : g->logical;
	if (ioctl(fd, DIOCGSTRIPEOFFSET, &offset) == 0)
		g->alignment_offset = offset;
	if (off_t bytes; ioctl(fd, DIOCGMEDIASIZE, &bytes) == 0)
		g->size = bytes;
	close(fd);
	return 1;
}

int query_identity(const char *path, drive_identity *id)
{
	char ident[DISK_IDENT_SIZE];
	int fd;

	*id = drive_identity{};
	if (open_disk(path, &fd) == -1)
		return -1;
	if (fd == -1)
		return 0;
	// GEOM names a drive by its ident, most often the serial number; it reports no model.
	if (ioctl(fd, DIOCGIDENT, ident) == 0)
		id->ident = std::string(ident, strnlen(ident, sizeof ident));
	close(fd);
	return 1;
}

int query_origin(const char *path, device_origin *o)
{
	struct stat st;
	std::string name = geom_name(path), disk;

	*o = device_origin{};
	if (stat(path, &st) == -1)
		return -1;
	if (!S_ISCHR(st.st_mode))
		return 0;
	for (const std::string &line : geom_conftxt()) {
		char cls[32], geom[256];
		int level;
		if (sscanf(line.c_str(), "%d %31s %255s", &level, cls, geom) != 3)
			continue;
		if (strcmp(cls, "DISK") == 0)
			disk = geom;
		else if (strcmp(cls, "PART") == 0 && name == geom)
			o->disk = "/dev/" + disk;
	}
	return 1;
}

int query_stack(const char *path, device_stack *s)
{
	struct stat st;

	*s = device_stack{};
	if (stat(path, &st) == -1)
		return -1;
	if (!S_ISCHR(st.st_mode))
		return 0;
	*s = geom_stack(geom_conftxt(), geom_sysctl("kern.geom.confxml"), geom_name(path));
	if (!s->layers.empty())
		s->layers[0].device = path;
	return 1;
}

// A provider built on a disk's partitions, or on the disk through a class other than PART, as -p lists it.
static partition_info built_provider(const std::vector<std::string> &conftxt, const std::string &confxml,
    const std::string &geom, long long size, const std::string &disk)
{
	device_stack st = geom_stack(conftxt, confxml, geom);
	built_on b{};

	if (!st.layers.empty()) {
		b.kind = st.layers[0].kind;
		b.over = geom_name(st.layers[0].under.c_str());
	}
	if (st.unfollowed)
		b.unfollowed = st.unfollowed->device + " is " + st.unfollowed->what;
	else if (st.bottom != disk)
		b.unfollowed = geom + " lies on " + st.bottom;
	partition_info p;
	p.name = geom;
	if (b.unfollowed.empty())
		p.start = *st.start;
	p.size = size;
	p.built = b;
	return p;
}

// A partition of a disk as -p lists it, from its line of kern.geom.conftxt; GEOM reports no alignment offset.
static partition_info listed_partition(const std::string &geom, long long start, long long size)
{
	partition_info p;

	p.name = geom;
	p.start = start;
	p.size = size;
	return p;
}

int list_partitions(const char *path, std::vector<partition_info> &parts)
{
	struct stat st;
	std::string name = geom_name(path);
	int disk_level = -1;

	parts.clear();
	if (stat(path, &st) == -1)
		return -1;
	if (!S_ISCHR(st.st_mode))
		return 0;
	// the PART geoms one level below the disk's, until the next geom at its level; deeper ones are built on them
	std::vector<std::string> conftxt = geom_conftxt();
	std::string confxml = geom_sysctl("kern.geom.confxml");
	std::vector<partition_info> built;
	for (const std::string &line : conftxt) {
		char cls[32], geom[256];
		int level, used = 0;
		long long size;
		if (sscanf(line.c_str(), "%d %31s %255s %lld %*u%n", &level, cls, geom, &size, &used) < 4 || used == 0)
			continue;
		if (disk_level >= 0 && level <= disk_level)
			break;
		if (disk_level < 0) {
			if (strcmp(cls, "DISK") == 0 && name == geom)
				disk_level = level;
			continue;
		}
		const char *o_at = strstr(line.c_str() + used, " o ");
		if (strcmp(cls, "PART") == 0 && level == disk_level + 1 && o_at != nullptr)
			parts.push_back(listed_partition(geom, strtoll(o_at + 3, nullptr, 10), size));
		else
			built.push_back(built_provider(conftxt, confxml, geom, size, "/dev/" + name));
	}
	// a partition, like any provider but a DISK, lists none: they are listed from its whole disk
	if (disk_level < 0)
		return 0;
	std::sort(parts.begin(), parts.end(),
	    [](const partition_info &a, const partition_info &b) { return a.start < b.start; });
	std::stable_sort(built.begin(), built.end(),
	    [](const partition_info &a, const partition_info &b) { return a.start < b.start; });
	parts.insert(parts.end(), built.begin(), built.end());
	return 1;
}

int list_disks(std::vector<std::string> &disks)
{
	size_t len = 0;
	std::string s;

	disks.clear();
	if (sysctlbyname("kern.disks", nullptr, &len, nullptr, 0) == -1)
		return -1;
	s.resize(len);
	if (len > 0 && sysctlbyname("kern.disks", &s[0], &len, nullptr, 0) == -1)
		return -1;
	s.resize(strnlen(s.c_str(), len));
	disks = kern_disks(s);
	return 0;
}

int try_open_disk(const char *path)
{
	struct stat st;
	// a disk is a character device, read unbuffered as sekto reads it; any other file is opened without
	// blocking, so that a FIFO or a tape cannot hang the check
	int flags = stat(path, &st) == 0 && S_ISCHR(st.st_mode) ? O_RDONLY : O_RDONLY | O_NONBLOCK;
	int fd = open(path, flags | O_CLOEXEC);

	if (fd == -1)
		return -1;
	close(fd);
	return 0;
}

bool sync_stops_at_write_cache()
{
	// a write to a disk device completes once the drive has taken it: O_SYNC adds no FUA and no cache flush
	return true;
}

int hold_cpus_awake()
{
	// FreeBSD has no such request: its idle states are chosen by sysctl for the whole machine.
	errno = EOPNOTSUPP;
	return -1;
}

std::string own_program_directory()
{
	int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
	char path[PATH_MAX];
	size_t len = sizeof path;

	if (sysctl(mib, 4, path, &len, nullptr, 0) == -1)
		return "";
	return directory_of(path);
}
#endif
