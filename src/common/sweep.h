// The sweep that sekto runs and sekto-verdict reads back: its settings, the
// checks between its sizes, and its rows in order.
#ifndef SEKTO_SWEEP_H
#define SEKTO_SWEEP_H

#include <cstdint>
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
};

// The rows of the sweep, in order, for settings whose sizes have passed their checks.
std::vector<sweep_row> plan_sweep(const run_settings &s);

#endif
