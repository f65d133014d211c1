// Run mode: sekto run pass after pass over one device, its tables captured,
// until the answer converges or the time runs out; the sweep it chooses; and
// the stop signals that end it, passed on to the process it waits for.
#ifndef SEKTO_VERDICT_RUN_H
#define SEKTO_VERDICT_RUN_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "device.h"
#include "sweep.h"
#include "table.h"
#include "wording.h"

// What run mode knows of the device before it sweeps it.
struct run_target {
	uint64_t sector = 512;         // its logical sector
	std::optional<uint64_t> size;  // its size in bytes, where the system says
};

// Runs sekto passes times with args and returns the pass tables, or with passes 0 until the
// answer converges or budget seconds run out, as outcome says; exits as sekto does on failure.
// Before the passes, a sweep that reads has its first row read twice, and with sized a total
// that sweep_options chose is sized from a short sweep first: each size gets a total of its own, and
// where they make more than one run of sekto a pass, args are left without a -t. Where the device t has
// room, each of these steps reads a place of its own, given to sekto as -o; a pass's runs one after another.
std::vector<pass_table> run_passes(const char *argv0, std::vector<std::string> &args, const run_target &t, bool sized,
    int passes, double budget, const char *keep_dir, run_outcome &outcome);

// Catches SIGINT, SIGTERM and SIGHUP, but those ignored from the start (as under nohup) stay so: each is
// noted, and passed on to every process that fork_stoppable started and that is not yet waited for.
void catch_stops();

// The stop signal caught; none while none has come.
std::optional<int> stop_caught();

// The most processes that fork_stoppable starts and that are not yet waited for.
const int most_stoppable = 256;

// Forks, and notes the new process among those that a stop signal is passed on to before any can
// come; in it, the stop signals are back to their defaults and none of those is noted. Exits where it
// cannot fork, or where most_stoppable are not yet waited for.
pid_t fork_stoppable();

// Waits for a process that fork_stoppable started to end; its wait status.
int wait_stoppable(pid_t pid);

// Ends the process by the stop signal caught, once the descriptor hold (where not -1) is closed; with
// show, ends first the line that a stopped sekto left on the terminal.
[[noreturn]] void stop_by_signal(int hold, bool show);

// Opens what a process's output goes through: with show a terminal of its own, whose bytes pass
// unchanged, else a pipe; the end to read in rd, the other in wr.
void open_output(bool show, int *rd, int *wr);

// The longest that run mode lets a pass take where it sizes the passes, in seconds.
const double longest_pass = 60;

// The shortest that run mode lets a row take where it shortens the passes, in seconds: the
// microsecond clock and a stall of a millisecond or so then move a row by a few percent at most.
const double shortest_row = 0.03;

// The totals for passes of a sweep, each size's own, from a short sweep of the same shape with
// probe_total whose rows are probe: each size's total is the default halved while every row of
// that size would still take shortest_row. Sizes of one total are one segment, and so is a size with
// the one before, at the larger total, where its offset-0 row would take less than shortest_row. Then
// the segment whose rows take longest is halved while a pass would outrun longest_pass. Never below
// 8 transfers a row.
std::vector<sweep_segment> sized_segments(uint64_t default_total, const std::vector<table_row> &probe,
    uint64_t probe_total);

// Whether run mode's sizing gave a pass one run of sekto for each of several totals, where no one total
// stands for the sweep.
bool run_per_total(const run_outcome &r);

// The options of the sekto run that sweeps the sizes of segment z with its total.
std::vector<std::string> with_segment(const std::vector<std::string> &args, const sweep_segment &z);

// The options without their -t and its value.
std::vector<std::string> without_total(std::vector<std::string> args);

// The options with the value of their first -t replaced by total.
std::vector<std::string> with_total(std::vector<std::string> args, uint64_t total);

// sekto's options and device with -o place added after the options, where it decides over any other -o.
std::vector<std::string> with_place(std::vector<std::string> args, uint64_t place);

// The bytes that sekto's sweep of args lays out from its place with -o, on a device of sector-byte
// logical sectors; none where sekto would refuse its sizes.
std::optional<uint64_t> laid_out_length(const std::vector<std::string> &args, uint64_t sector);

// Reads sekto's options as sekto would into s, without its diagnostics; false where sekto refuses them.
bool scan_sekto_options(const std::vector<std::string> &args, run_settings &s);

// The transfer mode that sekto's options choose.
transfer_mode mode_of_options(const std::vector<std::string> &args);

// sekto's options with a sweep that can answer where they choose none: -h
// that pins boundaries of 4096 to 16384 (and 4 x the reported physical
// sector), and -t that keeps a pass on a slow disk within minutes.
std::vector<std::string> sweep_options(const std::vector<std::string> &args, const reported_geometry &g);

#endif
