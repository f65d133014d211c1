// Judging a sweep: which physical sector size and start explain the speeds of
// its rows, or why none can be told from them.
#ifndef SEKTO_VERDICT_JUDGE_H
#define SEKTO_VERDICT_JUDGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "table.h"

// The answers a sweep can give.
enum verdict_kind { VERDICT_NONE, VERDICT_HIDDEN, VERDICT_MISALIGNED, VERDICT_INCONCLUSIVE };

// How a row compares with the fastest row of its size group.
enum row_class { ROW_FAST, ROW_SLOW, ROW_UNCLEAR };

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
	REASON_UNCONVERGED,      // run mode's budget ran out before the answer converged
	REASON_READ_CACHE,       // no penalty, but the drive served reads again from a cache, which shows nothing of
	                         // the medium
	REASON_CACHE_HELD,       // some rows ran far faster in one pass than in all others, as a read cache that still
	                         // holds what an earlier run read serves them
};

// A penalty that explains the rows: physical sectors of physical bytes, the device starting past bytes
// past a boundary.
struct hypothesis {
	uint64_t physical = 0;
	uint64_t past = 0;
};

// An explanation of the rows: a penalty, or none for "no penalty".
using explanation = std::optional<hypothesis>;

// One row as judged.
struct judged_row {
	uint64_t size = 0;
	uint64_t offset = 0;
	uint64_t count = 0;                  // its transfers in each pass
	std::vector<uint64_t> tps;
	double median = 0;                   // the passes' median speed
	double speed = 0;                    // the speed judged: the fastest pass, which other work slowed least
	std::optional<double> relative;      // speed over that of the group's offset-0 row, where that ran at all
	std::optional<double> relative_min;  // the passes' lowest and highest speed relative to that row's
	std::optional<double> relative_max;
	row_class cls = ROW_FAST;
	int fast_passes = 0;                 // the passes within the noise of the fastest
	bool disturbed = false;              // some passes ran far slower than the fastest, as other work makes them
	bool pays = false;                   // the chosen explanation has it pay the penalty
};

// The sweep's first row read twice in a row before the passes: a drive that
// serves the second read from a cache runs it far faster than the first.
struct reread_probe {
	uint64_t size = 0;  // the row's transfer size, at offset 0
	uint64_t span = 0;  // the bytes from the row's first transfer to the end of its last
	double first_tps = 0;
	double again_tps = 0;
};

// What keeps run mode taking passes.
enum convergence_kind {
	CONVERGED,
	OPEN_FEW_PASSES,  // fewer passes than show the noise
	OPEN_DISTURBED,   // a row's speed rests on its fastest pass alone, which no other confirms within the noise
	OPEN_VERDICT,     // the verdict is inconclusive, and more passes could settle it
};

// Whether a judgement could change with another pass, and why.
struct convergence {
	convergence_kind kind = CONVERGED;
	std::optional<size_t> row;  // the row that keeps it open
	double slowdown = 0;        // with OPEN_DISTURBED: how much slower than its fastest the row's other passes ran
};

// The verdict on a sweep, in numbers.
struct judgement {
	verdict_kind kind = VERDICT_NONE;
	uint32_t sector = 0;                     // the logical sector size of the sweep
	std::optional<uint64_t> granularity;     // the boundary, where the sweep pins it rather than bounds it
	uint64_t at_least = 0;                   // the lower bound, equal to the granularity where that is known
	uint64_t misalignment = 0;               // bytes past a boundary where the device starts
	uint64_t fast_offset = 0;                // with a misalignment: the offset that runs at full speed
	double penalty = 0;                      // how much slower off-boundary rows run, as a fraction, in the group
	                                         // most hit
	std::optional<double> penalty_per_sector;  // the fitted cost of one more physical sector, as a fraction of a
	                                           // full-speed transfer, where it weighs most; none when inconclusive
	std::optional<double> misfit;            // the chosen explanation's worst row, in noise units
	std::optional<double> noise;             // the relative spread between passes; none with one pass
	double threshold = 0;                    // the smallest slowdown that a row's class calls slow
	double same = 0;                         // the largest slowdown that a row's class calls full speed
	int passes = 0;
	inconclusive_reason why = REASON_NONE;
	std::optional<size_t> deciding_row;      // the row that the reason names
	explanation answer;                      // the explanations that the reason names: the best, and its rival
	explanation rival;                       // (with REASON_OPEN_PENALTY, the penalty left open)
	std::optional<double> open_penalty;      // with REASON_OPEN_PENALTY: the slowdown left open on the deciding row
	convergence unconverged;                 // with REASON_UNCONVERGED: what kept it open
	std::optional<reread_probe> cache;       // with REASON_READ_CACHE: the probe that found the cache
	size_t held_rows = 0;                    // with REASON_CACHE_HELD: the rows that the cache held in one pass
	bool more_data_helps = false;            // more passes or longer runs could settle an inconclusive verdict
	size_t disturbed = 0;                    // the rows that some passes ran far slower than the fastest
	std::vector<judged_row> rows;
	sweep_shape shape;
};

// Judges merged rows of a sweep with the given number of passes.
judgement judge(const std::vector<merged_row> &rows, const sweep_shape &shape, int passes);

// The median of values, which must not be empty.
double median_of(std::vector<double> values);

// The passes of a row that ran within fraction of its fastest, the fastest among them.
int passes_within(const judged_row &r, double fraction);

// Whether a penalty was found: the drive hides a sector, or the device starts off one.
bool penalty_found(const judgement &j);

// Makes j inconclusive for the reason given, with the row it names, and whether more data could settle it.
void make_inconclusive(judgement &j, inconclusive_reason why, std::optional<size_t> row, bool more_data_helps);

#endif
