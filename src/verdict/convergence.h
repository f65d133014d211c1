// What run mode makes of a judgement: whether another pass could change it,
// and the verdicts that an end before it converged, or a read cache, leave open.
#ifndef SEKTO_VERDICT_CONVERGENCE_H
#define SEKTO_VERDICT_CONVERGENCE_H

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

#endif
