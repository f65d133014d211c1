// sekto-verdict's view of a Linux block device: the geometry the kernel
// reports, where the device lies, its partitions and the drive behind it,
// from ioctls and sysfs; the disks that sysfs lists; and the hold on the
// CPUs' idle states.
#ifdef __linux__
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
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

// The last component of a path: "sdb" for /sys/block/sdb.
static std::string directory_name(const std::string &path)
{
	size_t slash = path.rfind('/');

	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sysfs directory of the block device with the given numbers, resolved; empty when there is none.
static std::string sysfs_dir(dev_t dev)
{
	char link[64], path[PATH_MAX];

	snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(dev), minor(dev));
	return realpath(link, path) != nullptr ? std::string(path) : std::string();
}

static std::string whole_disk_dir(const std::string &dir)
{
	return is_partition(dir) ? dir.substr(0, dir.rfind('/')) : dir;
}

// The sysfs directory of the block device at path in dir, empty where it has
// none; 1 for a block device, 0 for any other file, -1 with errno.
static int block_device_dir(const char *path, std::string &dir)
{
	struct stat st;

	dir.clear();
	if (stat(path, &st) == -1)
		return -1;
	if (!S_ISBLK(st.st_mode))
		return 0;
	dir = sysfs_dir(st.st_rdev);
	return 1;
}

int query_geometry(const char *path, reported_geometry *g)
{
	struct stat st;
	int fd;

	*g = reported_geometry{};
	// Non-blocking, so that a FIFO or a tape named by mistake cannot hang the query.
	fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd == -1)
		return -1;
	if (fstat(fd, &st) == -1)
		return fail_closing(fd);
	if (!S_ISBLK(st.st_mode)) {
		close(fd);
		return 0;
	}
	int logical, alignment;
	unsigned int physical, min_io, opt_io;
	if (ioctl(fd, BLKSSZGET, &logical) == 0)
		g->logical = logical;
	if (ioctl(fd, BLKPBSZGET, &physical) == 0)
		g->physical = physical;
	if (ioctl(fd, BLKIOMIN, &min_io) == 0)
		g->min_io = min_io;
	if (ioctl(fd, BLKIOOPT, &opt_io) == 0)
		g->opt_io = opt_io;
	// A negative offset is the kernel's word for a device it cannot align.
	if (ioctl(fd, BLKALIGNOFF, &alignment) == 0 && alignment >= 0)
		g->alignment_offset = alignment;
	if (uint64_t bytes; ioctl(fd, BLKGETSIZE64, &bytes) == 0)
		g->size = static_cast<int64_t>(bytes);
	close(fd);
	// a partition's start, else a loop device's offset in its file
	std::string dir = sysfs_dir(st.st_rdev);
	if (dir.empty())
		return 1;
	g->partition_start = sysfs_bytes(dir, "start");
	if (!g->partition_start)
		g->partition_start = sysfs_value(dir, "loop/offset");
	return 1;
}

int query_identity(const char *path, drive_identity *id)
{
	std::string dir;

	*id = drive_identity{};
	int r = block_device_dir(path, dir);
	if (r != 1 || dir.empty())
		return r;
	// the drive is the whole disk's; a loop device or a mapping has no device/ of its own
	std::string disk = whole_disk_dir(dir);
	std::string vendor = sysfs_text(disk, "device/vendor"), model = sysfs_text(disk, "device/model");
	id->model = vendor.empty() ? model : model.empty() ? vendor : vendor + " " + model;
	id->firmware = sysfs_text(disk, "device/rev");
	if (id->firmware.empty())
		id->firmware = sysfs_text(disk, "device/firmware_rev");
	id->ident = sysfs_text(disk, "device/serial");
	if (access((disk + "/device").c_str(), F_OK) == 0) {
		if (std::optional<int64_t> rotational = sysfs_value(disk, "queue/rotational"))
			id->rotational = *rotational == 1;
	}
	return 1;
}

int query_origin(const char *path, device_origin *o)
{
	std::string dir;

	*o = device_origin{};
	int r = block_device_dir(path, dir);
	if (r != 1 || dir.empty())
		return r;
	if (is_partition(dir))
		o->disk = "/dev/" + directory_name(whole_disk_dir(dir));
	o->backing_file = sysfs_text(dir, "loop/backing_file");
	struct stat held;
	std::string under;
	if (!o->backing_file.empty() && stat(o->backing_file.c_str(), &held) == 0 &&
	    !(under = sysfs_dir(held.st_dev)).empty())
		o->backing_disk = "/dev/" + directory_name(whole_disk_dir(under));
	return 1;
}

// "major:minor" of the block device at path; "" for any other file.
static std::string device_numbers(const std::string &path)
{
	struct stat st;

	if (stat(path.c_str(), &st) == -1 || !S_ISBLK(st.st_mode))
		return "";
	return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

// A mapping's table from `dmsetup table`, which device-mapper's own tools install; "" where it cannot run.
static std::string dmsetup_table(const std::string &name)
{
	int fds[2];
	std::string table;

	if (pipe2(fds, O_CLOEXEC) == -1)
		return table;
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_RDWR | O_CLOEXEC);
		if (null == -1 || dup2(null, 0) == -1 || dup2(fds[1], 1) == -1 || dup2(null, 2) == -1)
			_exit(127);
		execlp("dmsetup", "dmsetup", "table", name.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	close(fds[1]);
	char buf[4096];
	ssize_t n;
	while (pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
		table.append(buf, static_cast<size_t>(n));
	close(fds[0]);
	int status = 0;
	if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		table.clear();
	return table;
}

// The system's own facts on its layers.
static layer_facts system_facts()
{
	return layer_facts{"/sys", dmsetup_table, device_numbers};
}

int query_stack(const char *path, device_stack *s)
{
	std::string dir;

	*s = device_stack{};
	int r = block_device_dir(path, dir);
	if (r != 1 || dir.empty())
		return r;
	*s = trace_stack(system_facts(), dir, path);
	return 1;
}

int list_partitions(const char *path, std::vector<partition_info> &parts)
{
	std::string dir;
	int r = block_device_dir(path, dir);

	parts.clear();
	// a partition lists none: they are listed from its whole disk
	if (r != 1 || dir.empty() || is_partition(dir))
		return r == -1 ? -1 : 0;
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return 0;
	while (struct dirent *e = readdir(d)) {
		std::string sub = dir + "/" + e->d_name;
		if (e->d_name[0] == '.' || !is_partition(sub))
			continue;
		partition_info p;
		p.name = e->d_name;
		p.start = sysfs_bytes(sub, "start");
		p.size = sysfs_bytes(sub, "size");
		p.alignment_offset = sysfs_value(sub, "alignment_offset");
		parts.push_back(p);
	}
	closedir(d);
	std::sort(parts.begin(), parts.end(),
	    [](const partition_info &a, const partition_info &b) { return a.start < b.start; });
	std::vector<partition_info> built = devices_built_on(system_facts(), dir);
	parts.insert(parts.end(), built.begin(), built.end());
	return 1;
}

int list_disks(std::vector<std::string> &disks)
{
	return sysfs_disks("/sys/block", disks);
}

int try_open_disk(const char *path)
{
	struct stat st;
	// sekto reads a block device past the page cache, which some devices refuse; any other file is opened
	// without blocking, so that a FIFO or a tape cannot hang the check
	int flags = stat(path, &st) == 0 && S_ISBLK(st.st_mode) ? O_RDONLY | O_DIRECT : O_RDONLY | O_NONBLOCK;
	int fd = open(path, flags | O_CLOEXEC);

	if (fd == -1)
		return -1;
	close(fd);
	return 0;
}

bool sync_stops_at_write_cache()
{
	// the block layer sends an O_SYNC write with FUA, or follows it with a cache flush where the drive has no FUA
	return false;
}

int hold_cpus_awake()
{
	int32_t zero = 0;
	// The request holds as long as the descriptor stays open.
	int fd = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);

	if (fd == -1)
		return -1;
	if (write(fd, &zero, sizeof zero) != static_cast<ssize_t>(sizeof zero))
		return fail_closing(fd);
	return fd;
}

std::string own_program_directory()
{
	char path[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);

	if (n <= 0)
		return "";
	path[n] = '\0';
	return directory_of(path);
}
#endif
