// Declarations shared by the modules of sekto-verdict, which reads sekto's
// tables, judges them and says what they mean.
#ifndef SEKTO_VERDICT_H
#define SEKTO_VERDICT_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sekto.h"

// One complete row of a table, as sekto printed it.
struct table_row {
	uint32_t count;
	uint64_t size;
	uint64_t offset;
	uint64_t step;
	uint64_t msec;
	uint64_t tps;
	uint64_t kbps;
};

// The sizes that shape a sweep, found from its rows.
struct sweep_shape {
	uint32_t blocksize;
	uint32_t minsize;
	uint32_t maxsize;  // the largest size seen; short of the sweep's own when cut short
	uint32_t total;
};

// One table of sekto's output: one pass of a sweep.
struct pass_table {
	std::string name;  // the file name, or "stdin", for messages
	std::vector<table_row> rows;
	sweep_shape shape;
	bool cut_short;    // it ends before its sweep does
	int end_line;      // the line where it ends, for messages
};

// Reading tables (verdict_table.cc).

// Appends the tables of text to tables, skipping what lies outside them (named
// in *note, when given); false with "name:line: why" in error on bad input.
bool parse_tables(const std::string &name, const std::string &text, std::vector<pass_table> &tables,
    std::string &error, std::string *note = nullptr);

// The text with every backspace and carriage return applied, as a terminal shows it.
std::string render_backspaces(const std::string &text);

// A row's measurements over all passes of a sweep.
struct merged_row {
	uint64_t size;
	uint64_t offset;
	std::vector<uint64_t> tps;  // one per pass that has the row
};

// Checks that the tables are passes of one sweep and merges their rows; false with error.
bool merge_passes(const std::vector<pass_table> &tables, std::vector<merged_row> &rows,
    sweep_shape &shape, std::string &error);

// The warning for a table cut short, naming its last complete row.
std::string cut_short_warning(const pass_table &t);

// Judging (verdict_judge.cc).

// The answers a sweep can give.
enum verdict_kind { VERDICT_NONE, VERDICT_HIDDEN, VERDICT_MISALIGNED, VERDICT_INCONCLUSIVE };

// How a row compares with the fastest row of its size group.
enum row_class { ROW_FAST, ROW_SLOW, ROW_UNCLEAR };

// The transfer mode of the passes, where it is known.
enum transfer_mode { MODE_UNKNOWN, MODE_READ, MODE_WRITE, MODE_READWRITE };

// One row as judged.
struct judged_row {
	uint64_t size;
	uint64_t offset;
	std::vector<uint64_t> tps;
	double median;        // the passes' median speed
	double speed;         // the speed judged: the fastest pass, which other work on the machine slowed least
	double relative;      // speed over that of the group's offset-0 row; < 0 when undefined
	double relative_min;  // the passes' lowest and highest speed relative to that row's
	double relative_max;
	row_class cls;
	int fast_passes;      // the passes within the noise of the fastest
	bool disturbed;       // some passes ran far slower than the fastest, as other work makes them
	bool pays;            // the chosen explanation has it pay the penalty
};

// Why a verdict is inconclusive, for the reasons that the outputs may word their own way.
enum inconclusive_kind {
	WHY_OTHER,      // the reason says it
	WHY_ONE_ROW,    // the penalty rests on one row, as interference makes it
	WHY_UNSETTLED,  // run mode's time ran out before the answer settled
};

// The verdict on a sweep.
struct judgement {
	verdict_kind kind;
	uint32_t sector;         // the logical sector size of the sweep
	uint64_t granularity;    // 0 when only a lower bound is known
	uint64_t at_least;       // the lower bound, equal to granularity when that is known
	uint64_t misalignment;   // bytes past a granularity boundary where the device starts
	uint64_t fast_offset;    // with a misalignment: the offset that runs at full speed
	double penalty;          // how much slower off-boundary rows run, as a fraction, in the group most hit
	double penalty_per_sector;  // the fitted cost of one more physical sector, as a fraction of a
	                            // full-speed transfer, where it weighs most; < 0 when inconclusive
	double misfit;           // the chosen explanation's worst row, in noise units; < 0 when none was fitted
	double noise;            // the relative spread between passes; < 0 with one pass
	double threshold;        // the smallest slowdown that a row's class calls slow
	double same;             // the largest slowdown that a row's class calls full speed
	int passes;
	std::string reason;      // why it is inconclusive
	inconclusive_kind why;
	int64_t deciding_row;    // the row that an inconclusive verdict of one of the kinds above names; -1 for none
	bool more_data_helps;    // more passes or longer runs could settle an inconclusive verdict
	size_t disturbed;        // the rows that some passes ran far slower than the fastest
	std::vector<judged_row> rows;
	sweep_shape shape;
};

// Judges merged rows of a sweep with the given number of passes.
judgement judge(const std::vector<merged_row> &rows, const sweep_shape &shape, int passes);

// The median of values, which must not be empty.
double median_of(std::vector<double> values);

// What keeps run mode taking passes.
enum unsettled_kind {
	SETTLED,
	UNSETTLED_FEW_PASSES,  // fewer passes than show the noise
	UNSETTLED_DISTURBED,   // a disturbed row's speed rests on its fastest pass alone
	UNSETTLED_OPEN,        // the verdict is inconclusive, and more passes could settle it
};

// Whether a judgement could change with another pass, and why.
struct settling {
	unsettled_kind kind;
	int64_t row;         // the row that keeps it open; -1 for none
	std::string reason;  // in words, as progress and an unsettled verdict say it
};

// The fewest passes that run mode takes when it measures until the answer settles.
const int settle_passes = 3;

// Whether the judgement is settled, and if not, why.
settling settle(const judgement &j);

// Makes a judgement that ran out of time before it settled inconclusive, for the reason that kept it open.
void leave_unsettled(judgement &j, const settling &s);

// Partitions (verdict_partitions.cc).

// A partition as judged against the boundary that its disk pays at.
struct partition_verdict {
	partition_info part;
	uint64_t boundary;   // B, the boundary judged against; 0 when unknown
	bool at_least;       // B is a lower bound
	uint64_t past;       // the start modulo B, from the disk's own start
	int aligned;         // 1, 0, or -1 when the sweep cannot tell
	std::string reason;  // why the boundary is unknown
};

// Judges each partition from the verdict on its disk and what the system reports of the disk.
std::vector<partition_verdict> judge_partitions(const judgement &j, const std::vector<partition_info> &parts,
    const reported_geometry &disk);

// A partition's judgement in words: "aligned", "misaligned by 1024 bytes", "unknown: ...".
std::string partition_judgement(const partition_verdict &v);

// Output (verdict_text.cc, verdict_json.cc, verdict_chart.cc).

// How run mode ended, where it measured until the answer settled.
struct run_outcome {
	bool until_settled;  // run mode chose the number of passes, as it does without -n
	bool settled;
	double seconds;      // the time that the passes took
};

// What the outputs say about the sweep besides the judgement.
struct verdict_context {
	std::string device;           // empty when unknown
	std::vector<std::string> sekto_args;  // in run mode, the options and device that sekto ran with
	transfer_mode mode;
	bool have_reported;
	reported_geometry reported;
	device_origin origin;         // the disk of a partition, the file of a loop device
	bool partitions_listed;       // with -p, where the system listed them
	std::vector<partition_verdict> partitions;
	run_outcome run;
};

// The verdict in a sentence or two, with the OS's view and the advice, then the table.
std::string verdict_text(const judgement &j, const verdict_context &c);

// The one-line answer, as the chart's title uses it.
std::string verdict_headline(const judgement &j);

// The verdict as a JSON document.
std::string verdict_json(const judgement &j, const verdict_context &c);

// The verdict as an SVG chart of relative speeds.
std::string verdict_svg(const judgement &j, const verdict_context &c);

// A fraction as a whole percentage, "52%".
std::string percent(double fraction);

// A time as run mode says it: "12 s", "3 min".
std::string duration(double seconds);

// A byte count in sekto's size syntax: "512", "32k", "64m", "1g".
std::string size_text(uint64_t bytes);

// A row as messages name it, "size 4096 at offset 512".
std::string row_name(uint64_t size, uint64_t offset);

// The name of a transfer mode as the outputs write it; empty when unknown.
const char *mode_name(transfer_mode m);

// Run mode and files (verdict_run.cc).

// Writes text to a new file at path; exits with 73 or 74 when it cannot.
void write_file(const char *path, const std::string &text);

// Runs sekto passes times with args and returns the pass tables, or with passes 0 until the
// answer settles or budget seconds run out, as outcome says; exits as sekto does on failure.
std::vector<pass_table> run_passes(const char *argv0, const std::vector<std::string> &args, int passes,
    double budget, const char *keep_dir, run_outcome &outcome);

// Reads sekto's options as sekto would into s, without its diagnostics; false where sekto refuses them.
bool scan_sekto_options(const std::vector<std::string> &args, run_settings &s);

// The transfer mode that sekto's options choose.
transfer_mode mode_of_options(const std::vector<std::string> &args);

// sekto's options with a sweep that can answer where they choose none: -h
// that pins boundaries of 4096 to 16384 (and 4 x the reported physical
// sector), and -t that keeps a pass on a slow disk within minutes.
std::vector<std::string> sweep_options(const std::vector<std::string> &args, const reported_geometry &g);

#endif
