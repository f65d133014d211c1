// What run mode makes of a judgement: whether another pass could change it,
// and the verdicts that an end before it converged, or a read cache, leave open.
#ifndef SEKTO_VERDICT_CONVERGENCE_H
#define SEKTO_VERDICT_CONVERGENCE_H

#include <cstddef>
#include <vector>

#include "judge.h"

// The fewest passes that run mode takes when it measures until the answer converges.
const int fewest_passes = 3;

// Whether the judgement has converged, and if not, why.
convergence convergence_of(const judgement &j);

// Makes a judgement that ran out of time before it converged inconclusive, for the reason that kept it open.
void leave_unconverged(judgement &j, const convergence &s);

// A read again this many times as fast as the first was served from a cache. A cache serves a hard
// disk's read in a hundredth of its time, but the kernel's own part of a request stays, and on a busy
// machine it left the simulated drive's hits only 2.3 times as fast as its reads of the medium. Other
// work that slows both first reads as much only leaves an all-clear open.
const double cache_speedup = 1.5;

// Whether the second read of a probe ran so much faster than the first that a cache served it.
bool served_from_cache(const reread_probe &p);

// Makes an all-clear, or an inconclusive verdict, inconclusive for the cache where the probe found
// that a cache served the reads again.
void leave_to_cache(judgement &j, const reread_probe &p);

// A row that a read cache held in one pass ran at least this many times as fast as in each other pass: rows
// that the simulated drive served from its cache in one pass ran 2.8 to 16 times as fast as in the others,
// while other work left the first row of a pass, once, 1.6 times as fast in one pass as in all its others.
const double held_speedup = 2;

// The rows whose fastest pass ran at least held_speedup times as fast as each of at least two others, and
// in one pass with another such row: of the passes where two or more did, the one of the widest gap; that
// row first. Where a read cache was found, it most likely held those rows' bytes in that pass: the passes
// read places of their own, but an earlier run's reads can have left one in the cache, which holds a run of
// bytes that spans rows. A row alone can stand out of every pass's first moments, which other work slows.
std::vector<size_t> rows_once_far_faster(const judgement &j);

// Run mode takes this many passes before it stops for rows that a read cache held in one pass: by then
// a row that other work slowed in every pass but one has most likely run once more at its speed.
const int cache_held_passes = fewest_passes + 2;

// Makes a judgement inconclusive for the rows that a read cache held in one pass, naming the widest; false,
// and the judgement as it was, where no rows ran so.
bool leave_to_held_cache(judgement &j);

#endif
