/*
 * Turns the parsed settings into an open descriptor and a checked sweep, then runs it. Every
 * function here reads or fills the global settings, so the calls must come in order: open_device
 * stores the block size that check_sizes then validates, and check_places needs the rows planned
 * from the settled sizes. Any failure exits with a sysexits status and a message naming the
 * device.
 */
#include <sys/stat.h>

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sysexits.h>
#include <unistd.h>

#include <optional>

#include "sekto.h"

run_settings settings;

void usage()
{
	fprintf(stderr, "usage: sekto %s\n", "[-rsw] [-l minsize] [-h maxsize] [-t total] device");
	exit(1);
}

void read_options(int argc, char *argv[])
{
	option_fault fault{};

	if (scan_options(argc, argv, settings, fault))
		return;
	if (fault.why != nullptr)
		fprintf(stderr, "-%c: %s\n", fault.letter, fault.why);
	usage();
}

int open_flags(const run_settings &s, mode_t mode)
{
	// A write run opens read-write. The exclusive flag follows the file's type, so a mode of 0, as
	// for a path that stat could not find, adds no flag.
	int flags = s.do_write ? O_RDWR | exclusive_write_flag(mode) : O_RDONLY;

	if (s.sync_io)
		flags |= O_SYNC;
	return flags;
}

static int open_as(int flags, struct stat *st)
{
	int fd = open(settings.device, flags);

	if (fd == -1)
		err(errno == EPERM ? EX_NOPERM : EX_OSERR, "open(%s)", settings.device);
	if (fstat(fd, st) == -1)
		err(EX_OSERR, "stat(%s)", settings.device);
	return fd;
}

int open_device()
{
	struct stat st;
	mode_t mode = 0;
	int flags, fd;

	// The type decides the flags, so it is looked up before the open; a path
	// that cannot be looked up is left to the open to report.
	if (stat(settings.device, &st) == 0)
		mode = st.st_mode;
	flags = open_flags(settings, mode);
	fd = open_as(flags, &st);
	// The path may have been replaced in between; the flags must suit what was opened.
	if (int opened = open_flags(settings, st.st_mode); opened != flags) {
		close(fd);
		fd = open_as(opened, &st);
	}
	// 512 stays in place where the file is no disk, because the query then returns 0 without
	// touching the value.
	settings.blocksize = 512;
	// From here st describes the file actually opened, including after a reopen.
	if (query_sector_size(fd, st.st_mode, &settings.blocksize) == -1)
		err(EX_OSERR, "ioctl(%s, DIOCGSECTORSIZE)", settings.device);
	if (set_direct_io(fd, st.st_mode) == -1)
		err(EX_OSERR, "fcntl(%s, O_DIRECT)", settings.device);
	return fd;
}

void check_sizes()
{
	switch (resolve_sizes(settings)) {
	case SIZES_OK:
		return;
	case BAD_BLOCKSIZE:
		// errx never returns, so no case falls through into the next one.
		errx(EX_OSERR, "ioctl(%s, DIOCGSECTORSIZE): invalid sector size %u",
		    settings.device, settings.blocksize);
	case BAD_MINSIZE:
		errx(EX_USAGE, "minsize (%u) is not a multiple of block size (%u)",
		    settings.minsize, settings.blocksize);
	case BAD_MAXSIZE:
		errx(EX_USAGE, "maxsize (%u) is not a multiple of minsize (%u)",
		    settings.maxsize, settings.minsize);
	case BAD_TOTAL:
		errx(EX_USAGE, "total (%u) is not a multiple of maxsize (%u)",
		    settings.total, settings.maxsize);
	}
}

// The bytes that the file on fd holds, where it has a size that a sweep must stay within.
static std::optional<uint64_t> device_size(int fd)
{
	struct stat st;
	uint64_t bytes;

	if (fstat(fd, &st) == -1)
		err(EX_OSERR, "stat(%s)", settings.device);
	if (S_ISREG(st.st_mode))
		return static_cast<uint64_t>(st.st_size);
	// A file that is no disk gives 0 and so nullopt, and check_places then skips its end check.
	switch (query_media_size(fd, st.st_mode, &bytes)) {
	case -1:
		err(EX_OSERR, "ioctl(%s, DIOCGMEDIASIZE)", settings.device);
	case 1:
		return bytes;
	default:
		return std::nullopt;
	}
}

void check_places(int fd, const std::vector<sweep_row> &rows)
{
	if (!settings.place)
		return;
	uint64_t place = *settings.place;
	// With a block size of 512, an offset of 1000 is refused here, since 1000 % 512 is 488.
	if (place % settings.blocksize != 0)
		errx(EX_USAGE, "offset (%ju) is not a multiple of block size (%u)", static_cast<uintmax_t>(place),
		    settings.blocksize);
	std::optional<uint64_t> size = device_size(fd);
	uint64_t end = sweep_end(rows);
	// The bound applies only where the size is known; a sweep that ends past the last byte is
	// refused before any transfer.
	if (size && end > *size)
		errx(EX_USAGE, "the sweep from offset %ju needs %ju bytes, but %s has %ju",
		    static_cast<uintmax_t>(place), static_cast<uintmax_t>(end), settings.device,
		    static_cast<uintmax_t>(*size));
}

void run_sweep(int fd, const std::vector<sweep_row> &rows)
{
	print_header();
	for (const sweep_row &r : rows) {
		// A row that opens a size group gets an empty line printed before it.
		if (r.opens_group)
			print_separator();
		measure(fd, r.size, r.offset, r.step, r.count, r.place);
	}
}
