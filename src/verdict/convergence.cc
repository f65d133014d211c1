// Whether run mode has measured enough: a judgement converges once another
// pass could not change it. And the verdicts that an end before then, or a
// read cache that served the sweep, leave open.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "convergence.h"
#include "judge.h"
#include "table.h"

namespace {

// A judgement left open for the reason given, naming the row given.
convergence left_open(convergence_kind kind, std::optional<size_t> row, double slowdown)
{
	convergence s;

	s.kind = kind;
	s.row = row;
	s.slowdown = slowdown;
	return s;
}

}  // namespace

convergence convergence_of(const judgement &j)
{
	if (j.passes < fewest_passes)
		return left_open(OPEN_FEW_PASSES, std::nullopt, 0);
	if (j.kind == VERDICT_INCONCLUSIVE && j.more_data_helps)
		return left_open(OPEN_VERDICT, j.deciding_row, 0);
	// A disturbed row whose fastest pass stands alone is judged by a pass that
	// no other confirms. So is any row whose other passes all lie beyond the
	// noise below its fastest, where the answer is a penalty: where other work
	// slows nearly every pass, the rows that it happened to spare once look
	// fast, in whatever pattern chance gives, while a drive's penalty slows its
	// rows in every pass, so a spared pass can make an alarm but never an
	// all-clear. The answer converges only where it holds without those passes.
	// The one named is the row whose other passes ran slowest beside its fastest.
	std::vector<merged_row> rows;
	std::optional<size_t> named;
	double most = 0;
	for (size_t i = 0; i < j.rows.size(); i++) {
		const judged_row &r = j.rows[i];
		rows.push_back({r.size, r.offset, r.count, r.tps});
		if (r.disturbed ? r.fast_passes > 1 : !penalty_found(j) || passes_within(r, j.same) > 1)
			continue;
		rows.back().tps.erase(std::max_element(rows.back().tps.begin(), rows.back().tps.end()));
		double slowest = static_cast<double>(*std::min_element(r.tps.begin(), r.tps.end()));
		if (1 - slowest / r.speed > most) {
			most = 1 - slowest / r.speed;
			named = i;
		}
	}
	if (!named)
		return convergence{};
	judgement k = judge(rows, j.shape, j.passes - 1);
	if (k.kind == j.kind && k.at_least == j.at_least && k.granularity == j.granularity && k.misalignment == j.misalignment)
		return convergence{};
	return left_open(OPEN_DISTURBED, named, most);
}

void leave_unconverged(judgement &j, const convergence &s)
{
	if (s.kind == CONVERGED || j.kind == VERDICT_INCONCLUSIVE)
		return;
	make_inconclusive(j, REASON_UNCONVERGED, s.row, true);
	j.unconverged = s;
}

bool served_from_cache(const reread_probe &p)
{
	return p.first_tps > 0 && p.again_tps >= cache_speedup * p.first_tps;
}

void leave_to_cache(judgement &j, const reread_probe &p)
{
	// a penalty that rows paid is the medium's; no penalty, or a verdict left open, is the cache's
	if (penalty_found(j) || !served_from_cache(p))
		return;
	make_inconclusive(j, REASON_READ_CACHE, std::nullopt, false);
	j.cache = p;
}

std::vector<size_t> rows_once_far_faster(const judgement &j)
{
	struct far_faster {
		double gap;
		size_t pass, row;
	};
	std::vector<far_faster> rows;

	for (size_t i = 0; i < j.rows.size(); i++) {
		const std::vector<uint64_t> &tps = j.rows[i].tps;
		if (tps.size() < 3)
			continue;
		std::vector<uint64_t> sorted = tps;
		std::sort(sorted.begin(), sorted.end(), std::greater<uint64_t>());
		double gap = static_cast<double>(sorted[0]) / static_cast<double>(std::max<uint64_t>(sorted[1], 1));
		if (gap >= held_speedup)
			rows.push_back({gap, static_cast<size_t>(std::max_element(tps.begin(), tps.end()) - tps.begin()), i});
	}
	std::stable_sort(rows.begin(), rows.end(), [](const far_faster &a, const far_faster &b) { return a.gap > b.gap; });
	// the pass of the widest gap that two rows or more share
	auto in_pass = [&](size_t pass) {
		return std::count_if(rows.begin(), rows.end(), [&](const far_faster &o) { return o.pass == pass; });
	};
	auto first = std::find_if(rows.begin(), rows.end(), [&](const far_faster &r) { return in_pass(r.pass) > 1; });
	std::vector<size_t> held;
	if (first == rows.end())
		return held;
	size_t pass = first->pass;
	for (const far_faster &r : rows)
		if (r.pass == pass)
			held.push_back(r.row);
	return held;
}

bool leave_to_held_cache(judgement &j)
{
	std::vector<size_t> rows = rows_once_far_faster(j);

	if (rows.empty())
		return false;
	make_inconclusive(j, REASON_CACHE_HELD, rows.front(), false);
	j.held_rows = rows.size();
	return true;
}
