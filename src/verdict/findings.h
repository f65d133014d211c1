// The findings: everything the outputs state, derived once from the judgement
// and the facts beside it. Text, JSON and SVG render these and derive nothing.
#ifndef SEKTO_VERDICT_FINDINGS_H
#define SEKTO_VERDICT_FINDINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context.h"
#include "judge.h"
#include "partitions.h"
#include "start.h"
#include "tools.h"

// Why the sweep does not show the granularity.
enum granularity_gap {
	GAP_INCONCLUSIVE,         // the verdict is
	GAP_BOUND,                // only a lower bound is known
	GAP_START_OFF_BOUNDARY,   // the device starts where no swept offset falls on a common boundary
	GAP_START_UNKNOWN,        // a layer under the device leaves its start unknown
	GAP_READS,                // no cost, in reads: a drive that reads ahead or caches whole physical sectors
	                          // serves them alike wherever they start
	GAP_MODE_UNKNOWN,         // no cost, in tables that do not say whether they read or wrote past a write cache
	GAP_WRITE_CACHE,          // no cost, in writes that the drive's write cache may have taken
};

// Where the boundary in force comes from.
enum boundary_source {
	BOUNDARY_MEASURED,  // the granularity measured
	BOUNDARY_BOUND,     // the lower bound measured
	BOUNDARY_REPORTED,  // no penalty measured: the physical sector the system reports
	BOUNDARY_SECTOR,    // no penalty measured, and the system reports no larger sector
	BOUNDARY_UNKNOWN,   // the verdict is inconclusive
	BOUNDARY_SAFE,      // no cost, in a sweep that cannot show one: the sector that drives most often hide
};

// How the physical sector that the system reports stands beside the measurement.
enum report_comparison {
	REPORT_NONE,          // the system reports none, or nothing was measured
	REPORT_HIDES,         // smaller than the boundary measured: the drive hides its physical sector
	REPORT_MATCHES,       // equal to the granularity measured
	REPORT_LARGER,        // larger than the boundary measured
	REPORT_UNSEEN,        // larger than the logical sector, and no offset paid a penalty
	REPORT_WITHIN_BOUND,  // as large as a lower bound measured, or larger: the bound allows it
};

// What a run that settles an open question changes.
enum settle_kind {
	SETTLE_NONE,
	SETTLE_BOUND,       // sizes from the bound, to pin the boundary
	SETTLE_LONGER,      // more passes, or longer runs
	SETTLE_WIDER,       // larger sizes
	SETTLE_REPORTED,    // a largest size past the physical sector the system reports
	SETTLE_DISK,        // the disk the device lies on, from its start
	SETTLE_QUIET,       // the same sweep again, on a machine that does nothing else
	SETTLE_BUDGET,      // the same sweep again, with more time to converge
	SETTLE_PAST_CACHE,  // reads written back, whose synced writes reach the medium past a read cache
	SETTLE_AGAIN,       // the same sweep again, which reads other places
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
	ADVICE_UNCLEARED,        // no cost, in a sweep that cannot show one: align for the physical sector that
	                         // drives most often hide, until writes that reach the medium show the drive's
};

// Why the verdict is inconclusive, as the outputs state it.
struct inconclusive_finding {
	inconclusive_reason code = REASON_NONE;
	std::string text;                        // the reason in words
	std::optional<size_t> row;               // the row it names, in rows
	std::vector<explanation> explanations;   // the explanations it names
	std::optional<double> open_penalty;      // the slowdown a fitting penalty leaves open on that row
	bool more_data_helps = false;
};

// Everything the outputs state.
struct findings {
	verdict_context c;
	std::string version;                  // the version of sekto-verdict that judged
	verdict_kind verdict = VERDICT_NONE;
	std::string headline;                 // the one-line answer
	uint32_t sector = 0;
	sweep_shape shape;
	int passes = 0;
	std::optional<double> noise;
	double threshold = 0;
	double penalty = 0;
	std::optional<double> penalty_per_sector;
	std::optional<double> misfit;
	std::vector<judged_row> rows;
	size_t disturbed = 0;                 // the rows that some passes ran far slower than the fastest
	size_t held = 0;                      // of them, those that a read cache most likely held in one pass
	std::optional<uint64_t> granularity;  // the granularity that the sweep shows
	std::optional<granularity_gap> gap;   // why it shows none
	std::optional<uint64_t> measured;     // the boundary that a penalty was measured at, where pinned
	uint64_t at_least = 0;                // the lower bound on the boundary
	uint64_t misalignment = 0;
	std::optional<uint64_t> fast_offset;  // with a misalignment: the first offset on the boundary
	bool fast_offset_swept = false;       // and it is among those swept
	std::optional<inconclusive_finding> reason;
	start_finding start;
	std::optional<uint64_t> boundary;     // the boundary in force: measured, its bound, or the larger of the
	                                      // logical and the reported physical sector
	bool boundary_at_least = false;       // it is a lower bound
	boundary_source boundary_from = BOUNDARY_UNKNOWN;
	report_comparison reported = REPORT_NONE;
	settle_kind settle = SETTLE_NONE;
	std::vector<std::string> settle_command;  // the command that settles it, as words
	bool settle_destroys = false;         // the settling command repeats -w, which destroys data
	std::optional<int> more_passes;       // with SETTLE_LONGER: the passes to judge
	std::optional<int> budget_minutes;    // with SETTLE_BUDGET: the time budget to give the passes
	advice_kind advice = ADVICE_NONE;
	std::optional<uint64_t> align_to;     // the alignment advised
	std::optional<uint64_t> disk_offset;  // a misalignment that the start does not explain: the disk's own byte 0
	                                      // lies this far past the boundary, so alignment counts from there
	std::optional<uint64_t> fs_block;     // the least file system block size advised
	std::vector<std::string> write_back_check;  // with no penalty from reads: the sweep of reads written back
	                                      // over the whole disk, which keeps its data
	std::vector<std::string> zero_write_check;  // and -w on a scratch device, which destroys its data
	std::optional<tool_boundary> tools_for;  // the boundary that the tools' options are given for
	std::vector<tool_setting> tools;      // the options of the user's tools that suit it
	std::optional<disk_start> next_start;  // with partitions listed: the first aligned start after the last
	bool write_cache_may_hide = false;    // no penalty, and the writes may have been the drive's write cache's
	bool write_cache_unpassed = false;    // writes were swept or are advised where O_SYNC stops at the cache
	std::optional<bool> reread_served;    // with a read probe: whether a cache served the read again
	bool passes_fresh = false;            // run mode gave every pass bytes of its own, which no earlier step read
	bool run_per_total = false;           // run mode ran sekto once for each total it sized, so no -t stands for
	                                      // the sweep
	bool rows_untimed = false;            // run mode expected its shortest row to take less than shortest_timed_row
	bool hard_disk_reads_ahead = false;   // no cost in reads, on a drive that the system reports rotational: hard
	                                      // disks read ahead
	std::optional<uint64_t> settle_place;  // the -o of a sekto that settles: bytes that no step or table read
	std::optional<std::vector<partition_verdict>> partitions;  // with -p, where the system listed them
};

// Derives the findings from the judgement and the facts of the device; version names this program's.
findings derive_findings(const judgement &j, const verdict_context &c, const std::string &version);

#endif
