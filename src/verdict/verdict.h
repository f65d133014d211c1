// Declarations shared by the modules of sekto-verdict, which reads sekto's
// tables, judges them and says what they mean.
#ifndef SEKTO_VERDICT_H
#define SEKTO_VERDICT_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "options.h"
#include "sweep.h"
#include "table_format.h"

// Platform layer (platform.cc, and platform_linux.cc or platform_freebsd.cc).

// sekto-verdict's getopt option string, with whatever the platform needs to keep the arguments in order.
extern const char verdict_option_string[];

// What the system reports of a device's geometry, in bytes; -1 where it reports nothing.
struct reported_geometry {
	int64_t logical;
	int64_t physical;
	int64_t min_io;
	int64_t opt_io;
	int64_t alignment_offset;
	int64_t partition_start;  // a partition's start on its disk, a loop device's in its file
};

// Fills g for the device at path; 1 for a disk device, 0 for any other file, -1 with errno.
int query_geometry(const char *path, reported_geometry *g);

// The drive behind a device as the system names it; empty strings where it names nothing.
struct drive_identity {
	std::string model;     // vendor and model
	std::string firmware;  // the firmware revision
	std::string ident;     // the drive's own identifier, most often its serial number
	int rotational;        // 1 for spinning media, 0 for none, -1 where the system does not say
};

// Fills id for the device at path; 1 for a disk device, 0 for any other file, -1 with errno.
int query_identity(const char *path, drive_identity *id);

// A device built on a disk or its partitions: what it is and what it lies on.
struct built_on {
	std::string kind;        // its top layer, as device_layer names it
	std::string over;        // the device it lies on, by its system name: "loop0p1"
	std::string unfollowed;  // with its start unknown: the layer that stops the way, in words
};

// A partition of a disk as the system lists it, or a device built on them, in bytes.
struct partition_info {
	std::string name;
	int64_t start;             // on the disk, through every layer; -1 where unknown
	int64_t size;
	int64_t alignment_offset;  // the system's own, or -1 where it reports none
	std::optional<built_on> built;  // for a device built on the disk, rather than one of its partitions
};

// One layer between a device and what it lies on.
struct device_layer {
	std::string device;  // "/dev/loop1"
	std::string kind;    // "partition", "loop device", "device-mapper linear target", "md member"
	std::string under;   // what it lies on: "/dev/loop0p1", or a loop device's file
	int64_t offset;      // the byte of under where the device starts
};

// A layer that cannot be followed down to the disk, such as a striped one.
struct unfollowed_layer {
	std::string device;  // the device that the layer makes: "/dev/md0"
	std::string what;    // the layer in words: "an md raid5 array"
	std::string disk;    // the whole disk under its first member; empty where none is found
};

// Where a device lies, through every layer down to a whole disk or to the file of a loop device.
struct device_stack {
	std::vector<device_layer> layers;            // from the device down
	std::string bottom;                          // the whole disk, or the file; empty when a layer stops the way
	bool bottom_is_file;                         // the bottom is a loop device's file, which is its disk
	std::optional<int64_t> start;                // the device's byte 0 on the bottom; none with a layer unfollowed
	std::optional<unfollowed_layer> unfollowed;  // the layer that makes the start unknown
};

// Fills s with where the block device at path lies; 1 for a disk device, 0 for any other file, -1 with errno.
int query_stack(const char *path, device_stack *s);

// Where a device lies: the disk it is a partition of, or the file a loop device is over.
struct device_origin {
	std::string disk;          // "/dev/sdb" for /dev/sdb1; empty for a whole disk
	std::string backing_file;  // a loop device's file; empty otherwise
	std::string backing_disk;  // the whole disk that holds that file, where there is one
};

// Fills o for the device at path; 1 for a disk device, 0 for any other file, -1 with errno.
int query_origin(const char *path, device_origin *o);

// Lists the partitions of the whole disk at path by their start, then the
// devices built on the disk or on them; 1, 0 where the system cannot list them (o->disk is set when path is itself a partition), -1 with errno.
int list_partitions(const char *path, std::vector<partition_info> &parts, device_origin *o);

// Whether a write through O_SYNC to a disk device can complete in the drive's volatile write cache, short of the medium.
bool sync_stops_at_write_cache();

// Asks the CPUs to stay out of deep idle while the descriptor returned stays open; -1 with errno.
int hold_cpus_awake();

// The directory of the running program's own file, or "" when it cannot be found.
std::string program_directory(const char *argv0);

// Opens a pseudo-terminal whose output passes bytes unchanged; -1 with errno.
int open_raw_pty(int *master, int *slave);

// The width of the terminal on fd: its columns, 80 where it does not say, 0 when fd is no terminal.
size_t terminal_width(int fd);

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

// Layers (layers.cc): where a device lies, read from sysfs or from GEOM's configuration.

// Where the facts on a Linux system's layers come from: the system's own, or those a test lays out.
struct layer_facts {
	std::string sysfs;  // the root of sysfs: "/sys"
	std::function<std::string(const std::string &name)> dm_table;  // a mapping's table as `dmsetup table`
	                                                               // prints it; "" where it cannot be had
	std::function<std::string(const std::string &path)> numbers;  // "7:0" for the block device at path, ""
	                                                              // for any other file
};

// The resolved sysfs directory of the block device numbered "major:minor"; "" where sysfs has none.
std::string sysfs_block_dir(const layer_facts &facts, const std::string &numbers);

// Where the block device with the sysfs directory dir, named name, lies, through every layer
// down to a whole disk, or down to the disk with the directory disk_dir where given.
device_stack trace_stack(const layer_facts &facts, const std::string &dir, const std::string &name,
    const std::string &disk_dir = "");

// The devices built on the whole disk with the sysfs directory dir or on its partitions, layer upon
// layer: the mappings and arrays that sysfs lists as holders and the loop devices over any of them,
// each with its start on the disk.
std::vector<partition_info> devices_built_on(const layer_facts &facts, const std::string &dir);

// Where the GEOM provider name lies, from the lines of kern.geom.conftxt: through partitions, the
// classes that keep their provider's byte 0 where it is, and gnop by the offset that kern.geom.confxml
// gives it; unknown through any other class.
device_stack geom_stack(const std::vector<std::string> &conftxt, const std::string &confxml, const std::string &name);

// Reading tables (table.cc).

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

// Judging (judge.cc).

// The answers a sweep can give.
enum verdict_kind { VERDICT_NONE, VERDICT_HIDDEN, VERDICT_MISALIGNED, VERDICT_INCONCLUSIVE };

// How a row compares with the fastest row of its size group.
enum row_class { ROW_FAST, ROW_SLOW, ROW_UNCLEAR };

// The transfer mode of the passes, where it is known.
enum transfer_mode { MODE_UNKNOWN, MODE_READ, MODE_WRITE, MODE_READWRITE };

// Why a verdict is inconclusive.
enum inconclusive_reason {
	REASON_NONE,             // it is not
	REASON_NO_OFFSETS,       // every size has only its offset-0 row
	REASON_TOO_NOISY,        // the passes differ by more than any penalty could show through
	REASON_UNEXPLAINED_ROW,  // no power-of-two boundary explains the deciding row
	REASON_OPEN_PENALTY,     // no penalty fits, but so does one of consequence on the deciding row
	REASON_RIVALS_CLOSE,     // two explanations fit, and the deciding row tells them apart by too little
	REASON_RIVALS_UNTOLD,    // two explanations fit, and no row of the sweep tells them apart
	REASON_ONE_ROW,          // only the deciding row tells the answer from a rival, and it runs slower than the
	                         // rival gives, as other work on the machine can make one row run
	REASON_UNSETTLED,        // run mode's budget ran out before the answer settled
	REASON_READ_CACHE,       // no penalty, but the drive served reads again from a cache, which shows nothing of
	                         // the medium
};

// An explanation: physical sectors of p bytes, the device starting a bytes past a boundary;
// p of 0 is no penalty.
struct hypothesis {
	uint64_t p;
	uint64_t a;
};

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

// The sweep's first row read twice in a row before the passes: a drive that
// serves the second read from a cache runs it far faster than the first.
struct reread_probe {
	uint64_t size;     // the row's transfer size, at offset 0
	uint64_t span;     // the bytes from the row's first transfer to the end of its last
	double first_tps;
	double again_tps;
};

// Whether the second read of a probe ran so much faster than the first that a cache served it.
bool served_from_cache(const reread_probe &p);

// No row: where a reason names none.
const size_t no_row = static_cast<size_t>(-1);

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
	size_t row;          // the row that keeps it open, or no_row
	double slowdown;     // with UNSETTLED_DISTURBED: how much slower than its fastest the row's other passes ran
};

// The verdict on a sweep, in numbers.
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
	inconclusive_reason why;
	size_t deciding_row;     // the row that the reason names, or no_row
	hypothesis rivals[2];    // the explanations that the reason names, where it names them
	double open_penalty;     // with REASON_OPEN_PENALTY: the slowdown left open on the deciding row
	settling unsettled;      // with REASON_UNSETTLED: what kept it open
	std::optional<reread_probe> cache;  // with REASON_READ_CACHE: the probe that found the cache
	bool more_data_helps;    // more passes or longer runs could settle an inconclusive verdict
	size_t disturbed;        // the rows that some passes ran far slower than the fastest
	std::vector<judged_row> rows;
	sweep_shape shape;
};

// Judges merged rows of a sweep with the given number of passes.
judgement judge(const std::vector<merged_row> &rows, const sweep_shape &shape, int passes);

// The median of values, which must not be empty.
double median_of(std::vector<double> values);

// The fewest passes that run mode takes when it measures until the answer settles.
const int settle_passes = 3;

// Whether the judgement is settled, and if not, why.
settling settle(const judgement &j);

// Makes a judgement that ran out of time before it settled inconclusive, for the reason that kept it open.
void leave_unsettled(judgement &j, const settling &s);

// Makes an all-clear, or an inconclusive verdict, inconclusive for the cache where the probe found
// that a cache served the reads again.
void leave_to_cache(judgement &j, const reread_probe &p);

// Findings (findings.cc, partitions.cc).

// How run mode sized its passes from a short sweep of the same shape first.
struct pass_sizing {
	uint64_t probe_total;   // the short sweep's total
	double probe_seconds;   // the time its transfers took
	uint64_t total;         // the total chosen
	double pass_seconds;    // the time a pass of that total is expected to take
	double shortest_row;    // the time its shortest row is expected to take, in seconds
};

// How run mode ended, where it measured until the answer settled.
struct run_outcome {
	bool until_settled;  // run mode chose the number of passes, as it does without -n
	bool settled;
	double seconds;      // the time that the passes took
	std::optional<reread_probe> reread;  // with reads: the first row read twice before the passes
	std::optional<pass_sizing> sizing;   // where run mode chose the total from a short sweep
};

// What is known of the device beside the sweep: the facts the findings are derived from.
struct verdict_context {
	std::string device;           // empty when unknown
	std::vector<std::string> sekto_args;  // in run mode, the options and device that sekto ran with
	transfer_mode mode;
	std::optional<bool> synced;   // whether writes went through O_SYNC (-s); unknown for tables from files
	bool sync_stops_at_cache;     // the platform's O_SYNC leaves a write in a drive's write cache
	bool have_reported;
	reported_geometry reported;
	bool have_identity;
	drive_identity identity;
	device_origin origin;         // the disk of a partition, the file of a loop device
	std::optional<device_stack> stack;  // where a disk device lies, through every layer
	bool partitions_listed;       // with -p, where the system listed them
	std::vector<partition_info> partitions;
	run_outcome run;
};

// Where the boundary in force comes from.
enum boundary_source {
	BOUNDARY_MEASURED,  // the granularity measured
	BOUNDARY_BOUND,     // the lower bound measured
	BOUNDARY_REPORTED,  // no penalty measured: the physical sector the system reports
	BOUNDARY_SECTOR,    // no penalty measured, and the system reports no larger sector
	BOUNDARY_UNKNOWN,   // the verdict is inconclusive
};

// How the physical sector that the system reports stands beside the measurement.
enum report_comparison {
	REPORT_NONE,     // the system reports none, or nothing was measured
	REPORT_HIDES,    // smaller than the boundary measured: the drive hides its physical sector
	REPORT_MATCHES,  // equal to the granularity measured
	REPORT_LARGER,   // larger than the boundary measured
	REPORT_UNSEEN,   // larger than the logical sector, and no offset paid a penalty
	REPORT_WITHIN_BOUND,  // as large as a lower bound measured, or larger: the bound allows it
};

// What a run that settles an open question changes.
enum settle_kind {
	SETTLE_NONE,
	SETTLE_BOUND,     // sizes from the bound, to pin the boundary
	SETTLE_LONGER,    // more passes, or longer runs
	SETTLE_WIDER,     // larger sizes
	SETTLE_REPORTED,  // a largest size past the physical sector the system reports
	SETTLE_DISK,      // the disk the device lies on, from its start
	SETTLE_QUIET,     // the same sweep again, on a machine that does nothing else
	SETTLE_BUDGET,    // the same sweep again, with more time to settle
	SETTLE_PAST_CACHE,  // reads written back, whose synced writes reach the medium past a read cache
};

// What to do about the verdict.
enum advice_kind {
	ADVICE_NONE,             // inconclusive: the settling run comes first
	ADVICE_ALIGN,            // align on the boundary measured
	ADVICE_ALIGN_BOUND,      // align on 1 MiB, which suits every boundary from the bound up to 1 MiB
	ADVICE_ALIGN_MULTIPLE,   // align on a multiple of a bound beyond 1 MiB
	ADVICE_FOLLOW_REPORTED,  // no penalty measured: follow the physical sector the system reports
	ADVICE_NO_COST,          // no penalty measured: the usual 1 MiB alignment suits
	ADVICE_SWEEP_DISK,       // the device's start keeps its sweep from judging: sweep the disk
};

// A partition as judged against the boundary in force on its disk.
struct partition_verdict {
	partition_info part;
	uint64_t boundary;   // B, the boundary judged against; 0 when unknown
	bool at_least;       // B is a lower bound
	uint64_t past;       // the start modulo B, from the disk's own start
	int aligned;         // 1, 0, or -1 when the sweep cannot tell
	bool no_start;       // unknown because the system reports no start; else because the verdict is
};

// Everything the outputs state, derived once from the judgement and the facts
// beside it: text, JSON and SVG render these and derive nothing of their own.
struct findings {
	judgement j;
	verdict_context c;
	std::string version;          // the version of sekto-verdict that judged
	std::vector<std::pair<uint64_t, uint64_t>> start_against;  // with a bound: the start modulo each
	                              // boundary it allows, up to 4096 at least, as (boundary, past)
	std::vector<std::string> settle_command;  // the command that settles it, as words
	std::vector<std::string> disk_command;    // with the start unjudged: the sweep of the disk it lies on
	std::vector<std::string> write_back_check;  // with no penalty from reads: the sweep of reads written
	                              // back over the whole disk, which keeps its data
	std::vector<std::string> zero_write_check;  // and -w on a scratch device, which destroys its data
	std::vector<partition_verdict> partitions;
	uint64_t boundary;            // the boundary in force: measured, its bound, or the larger of the
	                              // logical and the reported physical sector; 0 when unknown
	int64_t start;                // where the device starts on its disk, through every layer; -1 when unknown
	std::string disk;             // the whole disk under the device, where the system names one
	std::vector<device_layer> layers;  // the way down to the disk, where the system traced it
	std::optional<unfollowed_layer> unfollowed;  // the layer on that way that cannot be followed
	bool chain_named;             // the way down is named layer by layer: it has more than one layer, one that
	                              // stops it, or one that is neither a partition nor a loop device
	bool start_unfollowed;        // with no penalty measured, or none settled: a layer under the device
	                              // that cannot be followed leaves its start unknown, and the sweep unjudged
	uint64_t start_unjudged;      // with no penalty measured, or none settled: the boundary of the common
	                              // hidden sectors (4096, or the reported physical one) that the start keeps
	                              // every swept offset off, and every larger one with it; 0 when judged
	uint64_t start_past;          // the start modulo the granularity measured, with a misalignment
	uint64_t align_to;            // the alignment advised; 0 with none
	uint64_t fs_block;            // the least file system block size advised; 0 with none
	boundary_source boundary_from;
	report_comparison reported;
	settle_kind settle;
	advice_kind advice;
	int more_passes;              // with SETTLE_LONGER: the passes to judge
	int budget_minutes;           // with SETTLE_BUDGET: the time budget to give the passes
	bool boundary_at_least;       // the boundary in force is a lower bound
	bool granularity_known;       // the sweep shows the granularity (exact, and the start judged)
	bool start_is_misalignment;   // the start past the granularity is the misalignment measured
	bool fast_offset_swept;       // with a misalignment: the offset on the boundary is among those swept
	bool settle_destroys;         // the settling command repeats -w, which destroys data
	bool write_cache_may_hide;    // no penalty, and the writes may have been the drive's write cache's: written
	                              // without -s, or through an O_SYNC that stops at the cache, or perhaps so
	bool write_cache_unpassed;    // writes were swept or are advised where O_SYNC stops at the drive's cache
};

// Derives the findings from the judgement and the facts of the device; version names this program's.
findings derive_findings(const judgement &j, const verdict_context &c, const std::string &version);

// Judges each partition against a boundary of b bytes (a lower bound with at_least, unknown at 0),
// counted from where the disk's own boundaries fall: misalignment bytes before its start.
std::vector<partition_verdict> judge_partitions(uint64_t b, bool at_least, uint64_t misalignment,
    const std::vector<partition_info> &parts);

// A partition's judgement in words: "aligned", "misaligned by 1024 bytes", "unknown: ...".
std::string partition_judgement(const partition_verdict &v);

// Output (text.cc, json.cc, chart.cc).

// The verdict in paragraphs, with the OS's view and the advice, then the tables.
std::string verdict_text(const findings &f);

// Breaks each line of text longer than width at blanks, leaving lines of tables (those
// whose columns two blanks or more set apart) whole.
std::string wrap_text(const std::string &text, size_t width);

// The one-line answer, as the text's first line and the chart's title give it.
std::string verdict_headline(const judgement &j);

// Why a verdict is inconclusive, in words, with the rows and explanations it names.
std::string reason_text(const judgement &j);

// Why another pass is needed, in words, as progress and an unsettled verdict say it; empty when settled.
std::string settling_text(const judgement &j, const settling &s);

// The verdict as a JSON document.
std::string verdict_json(const findings &f);

// The verdict as an SVG chart of relative speeds.
std::string verdict_svg(const findings &f);

// A fraction as a whole percentage, "52%", and one that rounds to 0 as "under 1%".
std::string percent(double fraction);

// A time as run mode says it: "12 s", "3 min".
std::string duration(double seconds);

// A byte count in sekto's size syntax: "512", "32k", "64m", "1g".
std::string size_text(uint64_t bytes);

// A row as messages name it, "size 4096 at offset 512".
std::string row_name(uint64_t size, uint64_t offset);

// The name of a transfer mode as the JSON writes it; empty when unknown.
const char *mode_name(transfer_mode m);

// A transfer mode as the text and the chart say it, "reads written back"; empty when unknown.
const char *mode_words(transfer_mode m);

// Files (files.cc).

// Puts text at path through a new file beside it, flushed and renamed over path; exits with 73 or 74 when it cannot.
void write_file(const char *path, const std::string &text);

// Run mode (run.cc).

// Runs sekto passes times with args and returns the pass tables, or with passes 0 until the
// answer settles or budget seconds run out, as outcome says; exits as sekto does on failure.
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
