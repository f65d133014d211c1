// Run mode: sekto run pass after pass over one device, its tables captured,
// until the answer converges or the time runs out; and the sweep it chooses.
#ifndef SEKTO_VERDICT_RUN_H
#define SEKTO_VERDICT_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "context.h"
#include "device.h"
#include "sweep.h"
#include "table.h"
#include "wording.h"

// Runs sekto passes times with args and returns the pass tables, or with passes 0 until the
// answer converges or budget seconds run out, as outcome says; exits as sekto does on failure.
// Before the passes, a sweep that reads has its first row read twice, and with sized a total
// that sweep_options chose is sized from a short sweep first.
std::vector<pass_table> run_passes(const char *argv0, std::vector<std::string> &args, bool sized, int passes,
    double budget, const char *keep_dir, run_outcome &outcome);

// The longest that run mode lets a pass take where it sizes the passes, in seconds.
const double longest_pass = 60;

// The shortest that run mode lets a row take where it shortens the passes, in seconds: the
// microsecond clock and a stall of a millisecond or so then move a row by a few percent at most.
const double shortest_row = 0.03;

// The total for passes of a sweep up to most bytes a transfer, from a short sweep of the same shape
// with probe_total whose transfers took probe_seconds, row_seconds in its shortest row: the default
// halved while a pass would outrun longest_pass, or while every row would still take shortest_row,
// but never below 8 transfers of the largest size.
uint64_t sized_total(uint64_t default_total, uint64_t most, uint64_t probe_total, double probe_seconds,
    double row_seconds);

// The options with the value of their first -t replaced by total.
std::vector<std::string> with_total(std::vector<std::string> args, uint64_t total);

// Reads sekto's options as sekto would into s, without its diagnostics; false where sekto refuses them.
bool scan_sekto_options(const std::vector<std::string> &args, run_settings &s);

// The transfer mode that sekto's options choose.
transfer_mode mode_of_options(const std::vector<std::string> &args);

// sekto's options with a sweep that can answer where they choose none: -h
// that pins boundaries of 4096 to 16384 (and 4 x the reported physical
// sector), and -t that keeps a pass on a slow disk within minutes.
std::vector<std::string> sweep_options(const std::vector<std::string> &args, const reported_geometry &g);

#endif
