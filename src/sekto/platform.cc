// What sekto needs of the platform to open a device, learn its sector size
// and move data: everything here that differs between Linux and FreeBSD.
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <fcntl.h>

#ifdef __linux__
#include <linux/fs.h>
#endif
#ifdef __FreeBSD__
#include <sys/disk.h>
#endif

#include "sekto.h"

// Linux moves at most this much in one read or write; the bound is as safe elsewhere.
const size_t io_call_max = 0x7ffff000;

int query_sector_size(int fd, mode_t mode, uint32_t *blocksize)
{
#ifdef __linux__
	int ss;

	// Linux disks are block devices; asking character devices too makes a
	// non-disk such as /dev/null fail here, as it does on FreeBSD.
	if (!S_ISBLK(mode) && !S_ISCHR(mode))
		return 0;
	if (ioctl(fd, BLKSSZGET, &ss) == -1)
		return -1;
	*blocksize = static_cast<uint32_t>(ss);
	return 0;
#elif defined(__FreeBSD__)
	u_int ss;

	if (!S_ISCHR(mode))
		return 0;
	if (ioctl(fd, DIOCGSECTORSIZE, &ss) == -1)
		return -1;
	*blocksize = ss;
	return 0;
#else
	(void)fd;
	(void)mode;
	(void)blocksize;
	return 0;
#endif
}

int query_media_size(int fd, mode_t mode, uint64_t *bytes)
{
#ifdef __linux__
	if (!S_ISBLK(mode) && !S_ISCHR(mode))
		return 0;
	if (ioctl(fd, BLKGETSIZE64, bytes) == -1)
		return -1;
	return 1;
#elif defined(__FreeBSD__)
	off_t size;

	if (!S_ISCHR(mode))
		return 0;
	if (ioctl(fd, DIOCGMEDIASIZE, &size) == -1)
		return -1;
	*bytes = static_cast<uint64_t>(size);
	return 1;
#else
	(void)fd;
	(void)mode;
	(void)bytes;
	return 0;
#endif
}

int exclusive_write_flag(mode_t mode)
{
#ifdef __linux__
	// Linux lets a mounted or otherwise claimed block device be opened for
	// writing; O_EXCL makes the kernel refuse with EBUSY, as FreeBSD's GEOM
	// refuses a disk in use on its own.
	return S_ISBLK(mode) ? O_EXCL : 0;
#else
	(void)mode;
	return 0;
#endif
}

int set_direct_io(int fd, mode_t mode)
{
#ifdef __linux__
	int flags;

	// A Linux block device goes through the page cache, which would be measured
	// instead of the disk. FreeBSD's disks are unbuffered already.
	if (!S_ISBLK(mode))
		return 0;
	flags = fcntl(fd, F_GETFL);
	if (flags == -1)
		return -1;
	return fcntl(fd, F_SETFL, flags | O_DIRECT);
#else
	(void)fd;
	(void)mode;
	return 0;
#endif
}
