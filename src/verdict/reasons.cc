// The judgement in words: the one-line answer, and why a verdict is
// inconclusive or has not converged, naming its rows and explanations.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "convergence.h"
#include "judge.h"
#include "reasons.h"
#include "wording.h"

namespace {

std::string num(uint64_t v)
{
	return std::to_string(v);
}

// The row that the judgement names, "size 4096 at offset 512"; empty where it names none.
std::string deciding_row_name(const judgement &j)
{
	if (!j.deciding_row || *j.deciding_row >= j.rows.size())
		return "";
	const judged_row &r = j.rows[*j.deciding_row];
	return row_name(r.size, r.offset);
}

// Why another pass is needed, where the judgement itself does not say it: too
// few passes, or a disturbed row; empty otherwise.
std::string unconverged_text(const judgement &j, const convergence &s)
{
	switch (s.kind) {
	case CONVERGED:
	case OPEN_VERDICT:
		break;
	case OPEN_FEW_PASSES:
		return "only " + num(static_cast<uint64_t>(j.passes)) + (j.passes == 1 ? " pass was" : " passes were") +
		    " measured, fewer than the " + num(fewest_passes) + " that show the noise";
	case OPEN_DISTURBED: {
		if (!s.row || *s.row >= j.rows.size())
			break;
		const judged_row &r = j.rows[*s.row];
		return "the row of " + row_name(r.size, r.offset) + (r.disturbed ? " is disturbed: " : " rests on one pass: ") +
		    num(r.tps.size() - 1) + " of its " + num(r.tps.size()) + " passes ran up to " + percent(s.slowdown) +
		    " slower than its fastest, which no other pass confirms";
	}
	}
	return "";
}

// Why the drive's read cache leaves the verdict open: how much faster the probe's row ran when read again.
std::string read_cache_text(const reread_probe &p)
{
	return "the row of " + row_name(p.size, 0) + ", read again at once, ran " + fixed(p.again_tps / p.first_tps) +
	    " times as fast as the first time: the drive serves reads again from a read cache that holds at least the " +
	    size_text(p.span) + " bytes that a row spans, and every row of the sweep reads within them";
}

// Why rows that a read cache held in one pass leave the verdict open: the row that ran farthest ahead
// of its other passes, by how much, and how many others did so in that pass.
std::string cache_held_text(const judgement &j)
{
	const judged_row &r = j.rows[*j.deciding_row];
	std::vector<uint64_t> tps = r.tps;
	std::sort(tps.begin(), tps.end(), std::greater<uint64_t>());
	size_t others = j.held_rows - 1;
	return "the row of " + row_name(r.size, r.offset) + " ran " +
	    fixed(static_cast<double>(tps[0]) / static_cast<double>(std::max<uint64_t>(tps[1], 1))) +
	    " times as fast in one pass as in any other, as " + num(others) + (others == 1 ? " other row" : " other rows") +
	    " ran at least " + fixed(held_speedup) + " times as fast in the same pass: most likely the drive's read cache "
	    "held their bytes in that pass, as an earlier run's reads can leave a place in it, and no later pass can "
	    "outrun a cache";
}

}  // namespace

std::string verdict_headline(const judgement &j, transfer_mode mode)
{
	switch (j.kind) {
	case VERDICT_NONE:
		// reads that paid nothing show no sector size, and the answer names none
		return mode == MODE_READ ? "no cost in reads at any offset that was tried"
		                         : "no penalty at any offset that was tried";
	case VERDICT_HIDDEN:
		return (j.granularity ? "hidden " + num(*j.granularity) + "-byte physical sectors"
		                      : "hidden physical sectors of at least " + num(j.at_least) + " bytes") +
		    " behind " + num(j.sector) + "-byte logical ones";
	case VERDICT_MISALIGNED:
		return "misaligned by " + num(j.misalignment) + " bytes from " + (j.granularity ? "" : "at least ") +
		    num(j.at_least) + "-byte physical sectors";
	case VERDICT_INCONCLUSIVE:
		return "inconclusive";
	}
	return "";
}

std::string explanation_name(const explanation &e)
{
	if (!e)
		return "no penalty";
	std::string s = num(e->physical) + "-byte physical sectors";
	if (e->past != 0)
		s += " with the start " + num(e->past) + " bytes past a boundary";
	return s;
}

std::string reason_text(const judgement &j)
{
	std::string row = deciding_row_name(j);

	switch (j.why) {
	case REASON_NONE:
		break;
	case REASON_NO_OFFSETS:
		return "the sweep has no offsets to compare: every size has only its offset-0 row";
	case REASON_TOO_NOISY:
		if (!j.noise)
			break;
		return "the passes differ by about " + percent(*j.noise) + ", which would hide any penalty";
	case REASON_UNEXPLAINED_ROW:
		if (!j.misfit)
			break;
		return "no power-of-two boundary explains the row of " + row + ": it lies " +
		    std::to_string(static_cast<int>(*j.misfit)) + " times the noise from the best explanation";
	case REASON_OPEN_PENALTY:
		if (!j.open_penalty)
			break;
		return "the passes leave open a penalty of up to " + percent(*j.open_penalty) + " on the row of " + row +
		    ", as " + explanation_name(j.rival) + " would give";
	case REASON_RIVALS_CLOSE:
		return "the row of " + row + " differs from the fastest of its size by too little to tell " +
		    explanation_name(j.answer) + " from " + explanation_name(j.rival) + " beside the noise";
	case REASON_RIVALS_UNTOLD:
		return "no row of the sweep tells " + explanation_name(j.answer) + " from " + explanation_name(j.rival);
	case REASON_ONE_ROW: {
		std::string other = explanation_name(j.rival);
		return "only the row of " + row + " tells " + explanation_name(j.answer) + " from " + other +
		    ": it runs slower than " + other + " would give, as other work on the machine can make one row run, while "
		    "a penalty of the drive slows a pattern of rows";
	}
	case REASON_UNCONVERGED:
		return unconverged_text(j, j.unconverged);
	case REASON_READ_CACHE:
		if (!j.cache)
			break;
		return read_cache_text(*j.cache);
	case REASON_CACHE_HELD:
		if (!j.deciding_row || *j.deciding_row >= j.rows.size() || j.held_rows < 2)
			break;
		return cache_held_text(j);
	}
	return "";
}

std::string convergence_text(const judgement &j, const convergence &s)
{
	return s.kind == OPEN_VERDICT ? reason_text(j) : unconverged_text(j, s);
}
