// The judgement in words: its one-line answer, and why it is inconclusive or
// has not converged, as the findings and run mode's progress say them.
#ifndef SEKTO_VERDICT_REASONS_H
#define SEKTO_VERDICT_REASONS_H

#include <string>

#include "judge.h"
#include "wording.h"

// The one-line answer of a sweep in the mode given, as the text's first line and the chart's title give it.
std::string verdict_headline(const judgement &j, transfer_mode mode);

// An explanation in words: "4096-byte physical sectors with the start 512 bytes past a boundary", "no penalty".
std::string explanation_name(const explanation &e);

// Why a verdict is inconclusive, in words, with the rows and explanations it names.
std::string reason_text(const judgement &j);

// Why another pass is needed, in words, as progress and an unconverged verdict say it; empty when converged.
std::string convergence_text(const judgement &j, const convergence &s);

#endif
