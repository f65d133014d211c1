// Declarations shared by the modules of sekto, a disk benchmark that sweeps
// transfer sizes and start offsets over one device or file.
#ifndef SEKTO_H
#define SEKTO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "options.h"
#include "sweep.h"
#include "table_format.h"

// The one instance of the settings, all zero at start.
extern run_settings settings;

// Driver (driver.cc).

// Writes the usage line to standard error and exits with status 1.
[[noreturn]] void usage();

// Reads the options into settings and leaves optind at the first operand; on a
// fault, prints its message (getopt has printed its own) and the usage line.
void read_options(int argc, char *argv[]);

// The open flags for the chosen transfer mode on a file of type mode; do_read plays no part.
int open_flags(const run_settings &s, mode_t mode);

// Opens settings.device, stores its block size and returns the descriptor; exits on failure.
int open_device();

// Settles the sizes of settings and exits with the message of the first failing check.
void check_sizes();

// With -o, checks that the rows' places start on a sector and end within the device on the
// descriptor; exits with the message of the first failing check.
void check_places(int fd, const std::vector<sweep_row> &rows);

// Prints the header and performs every run of the rows on the descriptor.
void run_sweep(int fd, const std::vector<sweep_row> &rows);

// Timed run (measure.cc).

// Performs and times one run and prints its row, offset counted from the byte place; exits on any failure.
void measure(int fd, uint64_t size, uint64_t offset, uint64_t step, uint32_t count, uint64_t place);

// Transfer buffer (buffer.cc).

// How a buffer of a given size is mapped: length bytes from a multiple of align (0: of a base page).
struct buffer_layout {
	uint64_t length;
	uint64_t align;
};

// The layout for size bytes with base pages of page bytes and huge pages of huge bytes (0: none).
buffer_layout plan_buffer(uint64_t size, uint64_t page, uint64_t huge);

// A run's buffer and the length of its mapping.
struct transfer_buffer {
	char *data;
	uint64_t length;
};

// Maps a zero-filled, page-aligned buffer of size bytes with every page in place; exits with 71 when it cannot.
transfer_buffer map_buffer(uint64_t size);

// Gives a buffer from map_buffer back to the system.
void release_buffer(transfer_buffer b);

// Report table (report.cc).

// Writes the header line.
void print_header();

// Writes the empty line that opens a size group.
void print_separator();

// Writes the row's first four columns and flushes standard output.
void print_row_prefix(uint32_t count, uint64_t size, uint64_t offset, uint64_t step);

// Writes the row's three results and ends the line.
void print_row_suffix(uint64_t msec, uint64_t tps, uint64_t kBps);

// Progress bar (progress.cc).

// The template's index of the marker for accumulator progress in a run of count transfers.
unsigned marker_position(uint32_t progress, uint32_t count);

// Draws the bar once with its marker for progress, then flushes standard output.
void draw_progress(uint32_t progress, uint32_t count);

// The 52 bytes of the bar's template, for inspection.
const char *progress_template();

// Platform layer (platform.cc).

// The most bytes that one read or write call moves.
extern const size_t io_call_max;

// Replaces *blocksize by the sector size of a disk device of type mode; -1 with errno on failure.
int query_sector_size(int fd, mode_t mode, uint32_t *blocksize);

// Stores the size in bytes of a disk device of type mode; 1, 0 where it is no disk, -1 with errno.
int query_media_size(int fd, mode_t mode, uint64_t *bytes);

// The flag that keeps a write test off a device of type mode that is in use, or 0.
int exclusive_write_flag(mode_t mode);

// Makes transfers on a block device bypass the page cache; -1 with errno on failure.
int set_direct_io(int fd, mode_t mode);

#endif
