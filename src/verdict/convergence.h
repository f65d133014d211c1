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

// Whether the second read of a probe ran so much faster than the first that a cache served it.
bool served_from_cache(const reread_probe &p);

// Makes an all-clear, or an inconclusive verdict, inconclusive for the cache where the probe found
// that a cache served the reads again.
void leave_to_cache(judgement &j, const reread_probe &p);

#endif
