// The sweep that sekto runs and sekto-verdict reads back: its settings, the
// checks between its sizes, and its rows in order.
#ifndef SEKTO_SWEEP_H
#define SEKTO_SWEEP_H

#include <cstdint>
#include <optional>
#include <vector>

// The settings of one sweep: filled during set-up, only read from the header on.
struct run_settings {
	int show_progress;   // non-zero when standard output was a terminal at start
	int do_read;         // each transfer reads
	int do_write;        // each transfer writes (zeroes, or what it just read)
	int sync_io;         // the device is opened with O_SYNC
	uint32_t minsize;    // 0 until an option or the default sets it
	uint32_t maxsize;
	uint32_t total;
	uint32_t blocksize;
	const char *device;  // the path operand, borrowed from argv
	std::optional<uint64_t> place;  // -o: the byte where the first row's place begins; none without it
};

// What resolve_sizes found: the first size parameter that fails its check.
enum size_fault { SIZES_OK, BAD_BLOCKSIZE, BAD_MINSIZE, BAD_MAXSIZE, BAD_TOTAL };

// Fills in each size default just before its own check and stops at the first failure.
size_fault resolve_sizes(run_settings &s);

// One timed run of the sweep.
struct sweep_row {
	uint64_t size;
	uint64_t offset;
	uint64_t step;
	uint32_t count;
	bool opens_group;  // the first row of its size, preceded by an empty line
	uint64_t place;    // the byte that its offset counts from: 0, or with -o a place of its own
};

// The rows of the sweep, in order, for settings whose sizes have passed their checks. With a place,
// the rows lie one after another from it, each at the first multiple of place_spacing past the
// bytes that the rows before it read, so that no byte is read twice.
std::vector<sweep_row> plan_sweep(const run_settings &s);

// How far apart the places of a sweep's rows lie: 1 MiB, or four of its largest transfers where
// that is more, so that a row stands to every boundary up to that as it would at byte 0.
uint64_t place_spacing(uint64_t maxsize);

// The byte past the last that the row reads or writes.
uint64_t row_end(const sweep_row &r);

// The byte past the last that the rows read or write.
uint64_t sweep_end(const std::vector<sweep_row> &rows);

#endif
