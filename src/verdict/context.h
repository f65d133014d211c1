// What is known of the device beside the sweep, and how run mode measured it:
// the facts that the findings are derived from, with the judgement.
#ifndef SEKTO_VERDICT_CONTEXT_H
#define SEKTO_VERDICT_CONTEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "judge.h"
#include "wording.h"

// The shortest row that can be timed, in seconds: a stall of a millisecond or so, which a machine has now and
// then, slows a shorter row by as much as it lasts or more.
const double shortest_timed_row = 0.001;

// Sizes of a sweep that one sekto run of a pass covers with one total.
struct sweep_segment {
	uint64_t minsize = 0;
	uint64_t maxsize = 0;
	uint64_t total = 0;
};

// How run mode sized its passes from a short sweep of the same shape first.
struct pass_sizing {
	uint64_t probe_total = 0;             // the short sweep's total
	double probe_seconds = 0;             // the time its transfers took
	std::vector<sweep_segment> segments;  // the totals chosen, in the order of the sizes: a pass runs sekto once
	                                      // for each
	double pass_seconds = 0;              // the time a pass of those totals is expected to take
	double shortest_row = 0;              // the time its shortest row is expected to take, in seconds
	double pass_limit = 0;                // the longest that a pass may take, in seconds
	double row_floor = 0;                 // each size's total is shortened while its every row takes this long,
	                                      // in seconds
};

// Where run mode's passes read the device.
struct pass_places {
	std::vector<uint64_t> starts;          // the byte where each pass began, in order; none where every pass
	                                       // read from byte 0, as sekto does without -o
	bool reused = false;                   // the device had no fresh room left, and later steps read again the
	                                       // places read longest ago
	std::optional<uint64_t> shortened_to;  // the total that the passes were shortened to, so that one fits the
	                                       // device laid out row after row
	std::optional<uint64_t> needed;        // where not even a shortened pass fits: the bytes it needs
	std::optional<uint64_t> room;          // the bytes that places may use; none where the device's size is unknown
	std::optional<uint64_t> next;          // where a further sweep would read bytes that no step read
};

// How run mode ended, where it measured.
struct run_outcome {
	std::optional<bool> converged;       // where run mode chose the number of passes, as it does without -n:
	                                     // whether the answer converged
	double seconds = 0;                  // the time that the passes took
	std::optional<reread_probe> reread;  // with reads: the first row read twice before the passes
	std::optional<pass_sizing> sizing;   // where run mode chose the total from a short sweep
	std::optional<pass_places> places;   // where run mode measured: where its passes read
	bool cache_stop = false;             // it stopped taking passes, as a read cache that it found serves them
	bool held_stop = false;              // it stopped taking passes, as a read cache that it found held rows of
	                                     // one pass, which no later pass can outweigh
};

// What is known of the device beside the sweep.
struct verdict_context {
	std::string device;                   // empty when unknown
	std::vector<std::string> sekto_args;  // in run mode, the options and device that sekto ran with
	transfer_mode mode = MODE_UNKNOWN;
	std::optional<bool> synced;           // whether writes went through O_SYNC (-s); unknown for tables from files
	bool sync_stops_at_cache = false;     // the platform's O_SYNC leaves a write in a drive's write cache
	std::optional<reported_geometry> reported;  // for a disk device
	std::optional<drive_identity> identity;     // for a disk device
	device_origin origin;                 // the disk of a partition, the file of a loop device
	std::optional<device_stack> stack;    // where a disk device lies, through every layer
	std::optional<std::vector<partition_info>> partitions;  // with -p, where the system listed them
	uint64_t page_size = 4096;            // the memory page of the machine that judges: ext4 and XFS mount no
	                                      // larger block
	run_outcome run;
};

#endif
