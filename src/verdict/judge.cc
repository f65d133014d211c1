// Judging a sweep. Other work on the machine only ever slows a transfer, so
// each row is judged by its fastest pass. Every power-of-two physical sector
// size p and start a is a hypothesis that predicts how many physical sectors
// each row's transfers touch beyond what their size needs. A row's time per
// transfer is then its group's full-speed time plus a per-sector cost for each
// extra sector (and a cost for each sector covered only in part, which a write
// reads first), fitted to the rows' speeds. Each hypothesis is scored by how
// far its predictions lie from the speeds in units of the noise; the smallest
// p of those that fit as well as the best is the answer, once more than one
// row shows its penalty.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "judge.h"
#include "table.h"

namespace {

// A row's speed is never taken as surer than this, as a fraction: the noise
// between passes does not show what moves every pass alike (a drive's cache,
// the place of a row in its pass).
const double least_error = 0.02;
// Nor is a row's time taken as surer than this many seconds: what a row's start
// and end cost (the clock's reads, the first transfer into a buffer just mapped,
// the wake of a device's worker) falls on that row alone, and alike in every
// pass, so the passes' spread shows none of it. It is 2% of the millisecond
// below which a row is too short to time.
const double least_row_error = 20e-6;
// With one pass there is no measure of the noise; this much is assumed.
const double one_pass_error = 0.05;
// How much better than "no penalty" the best hypothesis must fit, in squared
// noise units, for a penalty to count: more than chance finds in noise among
// the hundreds of hypotheses tried.
const double penalty_evidence = 25;
// Hypotheses that fit within this of the best, in squared noise units, fit as well.
const double fits_as_well = 9;
// A slowdown smaller than this, in the row hit most, is of no consequence.
const double least_consequence = 0.15;
// A row further than this from the chosen hypothesis, in noise units, is explained by none.
const double worst_fit = 4;
// A speed this unsure leaves a penalty of a half within three noise units of a difference.
const double hopeless_error = 0.5 / 3 / std::sqrt(2.0);
// A pass slower than its row's fastest by more than this many noise units, and
// by this fraction at least, was slowed by something besides the device: six
// units are a range that normal noise passes once in a thousand rows of ten passes.
const double split_units = 6;
const double least_split = 0.1;
// An answer that rests on one row may yet prove to be other work's doing
// while the row has fewer passes than this near its fastest; slow in this
// many, it stays so. Passes far slower than its fastest show that other work
// slowed the row, which it can have done to the fastest as well, so they do
// not count: beside a busy process a row ran at half speed in all passes but
// one, and that one was still 14% slower than the row beside it.
const int lone_row_passes = 5;
// A row this many noise units slower than an explanation gives may have been
// slowed by other work in every pass; nearer, it is noise, and it counts.
const double slower_than_given = 3;
// Transfers sampled per row; positions repeat modulo p after p / step transfers.
const uint64_t most_samples = 1024;

// The median gap between the largest and the second largest of n samples of
// a normal distribution, in standard deviations (by Monte Carlo; it falls as
// 1 / sqrt(2 ln n) for many).
double gap_factor(size_t n)
{
	static const double e[] = {1, 1, 0.9538, 0.6890, 0.5852, 0.5273, 0.4897, 0.4637, 0.4426, 0.4274, 0.4130, 0.4027};
	return n < 12 ? e[n] : 0.3929 * std::sqrt(std::log(12.0) / std::log(static_cast<double>(n)));
}

// The pooled relative spread of the passes: the median over the rows of the
// gap between each row's two fastest passes, as a fraction of the fastest and
// scaled to a standard deviation. Other work on the machine slows the slower
// passes of a row first, which this leaves out, and the median leaves out the
// rows whose passes it slowed nearly all: a spread around the median passes,
// or a range, made a busy machine look ever noisier. None with one pass.
std::optional<double> noise_of(const std::vector<merged_row> &rows)
{
	std::vector<double> gaps;

	for (const merged_row &r : rows) {
		if (r.tps.size() < 2)
			continue;
		std::vector<double> v(r.tps.begin(), r.tps.end());
		std::partial_sort(v.begin(), v.begin() + 2, v.end(), std::greater<double>());
		if (v[0] > 0)
			gaps.push_back((v[0] - v[1]) / v[0] / gap_factor(r.tps.size()));
	}
	if (gaps.empty())
		return std::nullopt;
	return median_of(gaps);
}

// The rows of one size group, as indices into the judged rows.
std::vector<std::vector<size_t>> groups_of(const std::vector<judged_row> &rows)
{
	std::vector<std::vector<size_t>> groups;

	for (size_t i = 0; i < rows.size(); i++) {
		if (groups.empty() || rows[groups.back().front()].size != rows[i].size)
			groups.emplace_back();
		groups.back().push_back(i);
	}
	return groups;
}

// The physical sectors of size p that a row's transfers touch on average, and
// of those the ones they cover only in part, when the device starts a bytes
// past a boundary.
struct touch {
	double sectors = 0;
	double partial = 0;
};

touch touched(uint64_t size, uint64_t offset, uint64_t count, uint64_t p, uint64_t a)
{
	uint64_t step = 4 * size;
	uint64_t n = step % p == 0 ? 1 : std::min<uint64_t>({count, p / std::gcd(step, p), most_samples});
	touch t;

	n = std::max<uint64_t>(n, 1);
	for (uint64_t i = 0; i < n; i++) {
		uint64_t pos = (a + offset + (i * step) % p) % p;
		uint64_t end = pos + size;
		uint64_t last = (end - 1) / p;
		t.sectors += static_cast<double>(last + 1);
		if (last == 0)
			t.partial += pos != 0 || end != p ? 1 : 0;
		else
			t.partial += (pos != 0 ? 1 : 0) + (end % p != 0 ? 1 : 0);
	}
	t.sectors /= static_cast<double>(n);
	t.partial /= static_cast<double>(n);
	return t;
}

// What the fit works on: the rows' times per transfer, their errors, and
// which rows are compared.
struct measured {
	std::vector<double> time;
	std::vector<double> error;  // the absolute error of a time
	std::vector<bool> compared;
	std::vector<std::vector<size_t>> groups;
};

// The weighted sums, centred on each group's mean, of the times y and the extra
// sectors touched (x1) and covered in part (x2) that a hypothesis predicts.
struct sums {
	double yy = 0, xy1 = 0, xy2 = 0, x11 = 0, x12 = 0, x22 = 0;
};

// A hypothesis fitted to the rows.
struct fit {
	uint64_t p = 0;                 // the logical sector itself for "no penalty"
	uint64_t a = 0;
	std::vector<double> sectors;    // each row's extra sectors touched, against the least of its group
	std::vector<double> partials;   // likewise the extra sectors covered in part
	sums s;
	double score = 0;               // the sum of the squared misfits of the compared rows
	double sector_cost = 0;         // C: microseconds per extra sector touched
	double partial_cost = 0;        // R: microseconds per extra sector covered in part
	std::vector<double> extra;      // each row's predicted time beyond its group's full speed
	std::vector<double> predicted;  // each row's predicted time per transfer; < 0 when not compared
	std::vector<double> base;       // each group's full-speed time per transfer
};

// The weighted residual sum of squares at costs c and r.
double quadratic(const sums &s, double c, double r)
{
	return s.yy - 2 * c * s.xy1 - 2 * r * s.xy2 + c * c * s.x11 + 2 * c * r * s.x12 + r * r * s.x22;
}

// The least-squares costs C, R >= 0, from every set of the constraints that can be active.
void solve(const sums &s, double &c, double &r)
{
	double best = quadratic(s, 0, 0);
	c = r = 0;
	auto consider = [&](double tc, double tr) {
		if (tc < 0 || tr < 0 || !std::isfinite(tc) || !std::isfinite(tr))
			return;
		double q = quadratic(s, tc, tr);
		if (q < best) {
			best = q;
			c = tc;
			r = tr;
		}
	};
	if (s.x11 > 0)
		consider(s.xy1 / s.x11, 0);
	if (s.x22 > 0)
		consider(0, s.xy2 / s.x22);
	double det = s.x11 * s.x22 - s.x12 * s.x12;
	if (det > 1e-9 * s.x11 * s.x22)
		consider((s.x22 * s.xy1 - s.x12 * s.xy2) / det, (s.x11 * s.xy2 - s.x12 * s.xy1) / det);
}

// The weight of row i in the fit: the inverse square of its time's error.
double weight(const measured &m, size_t i)
{
	return 1 / (m.error[i] * m.error[i]);
}

// Sets the predictions and the score of f at costs c and r, each group's full speed fitted to them.
void evaluate(fit &f, const measured &m, double c, double r)
{
	f.sector_cost = c;
	f.partial_cost = r;
	f.score = 0;
	for (size_t k = 0; k < m.groups.size(); k++) {
		double w = 0, y = 0;
		for (size_t i : m.groups[k]) {
			f.extra[i] = c * f.sectors[i] + r * f.partials[i];
			if (!m.compared[i])
				continue;
			w += weight(m, i);
			y += weight(m, i) * (m.time[i] - f.extra[i]);
		}
		f.base[k] = w > 0 ? y / w : 0;
		for (size_t i : m.groups[k]) {
			if (!m.compared[i])
				continue;
			f.predicted[i] = f.base[k] + f.extra[i];
			double z = (m.time[i] - f.predicted[i]) / m.error[i];
			f.score += z * z;
		}
	}
}

// Sets the extra sectors that f's hypothesis has the rows of group g touch, and adds the group's
// centred sums to f's.
void add_group(fit &f, const std::vector<judged_row> &rows, const measured &m,
    const std::vector<size_t> &g)
{
	double least_n = std::numeric_limits<double>::max(), least_q = least_n;

	for (size_t i : g) {
		touch t = touched(rows[i].size, rows[i].offset, rows[i].count, f.p, f.a);
		f.sectors[i] = t.sectors;
		f.partials[i] = t.partial;
		least_n = std::min(least_n, t.sectors);
		least_q = std::min(least_q, t.partial);
	}
	double w = 0, y = 0, x1 = 0, x2 = 0;
	for (size_t i : g) {
		f.sectors[i] -= least_n;
		f.partials[i] -= least_q;
		if (!m.compared[i])
			continue;
		w += weight(m, i);
		y += weight(m, i) * m.time[i];
		x1 += weight(m, i) * f.sectors[i];
		x2 += weight(m, i) * f.partials[i];
	}
	for (size_t i : g) {
		if (!m.compared[i])
			continue;
		double wi = weight(m, i);
		double cy = m.time[i] - y / w, c1 = f.sectors[i] - x1 / w, c2 = f.partials[i] - x2 / w;
		f.s.yy += wi * cy * cy;
		f.s.xy1 += wi * cy * c1;
		f.s.xy2 += wi * cy * c2;
		f.s.x11 += wi * c1 * c1;
		f.s.x12 += wi * c1 * c2;
		f.s.x22 += wi * c2 * c2;
	}
}

// The hypothesis of physical sectors of p bytes, the device starting a bytes past a boundary, fitted to the rows.
fit fit_hypothesis(const std::vector<judged_row> &rows, const measured &m, uint64_t p, uint64_t a)
{
	size_t n = rows.size();
	fit f;

	f.p = p;
	f.a = a;
	f.sectors.assign(n, 0);
	f.partials.assign(n, 0);
	f.extra.assign(n, 0);
	f.predicted.assign(n, -1);
	f.base.assign(m.groups.size(), 0);
	for (const std::vector<size_t> &g : m.groups)
		add_group(f, rows, m, g);
	double c, r;
	solve(f.s, c, r);
	evaluate(f, m, c, r);
	return f;
}

// The largest slowdown that f predicts for any row at the largest cost per
// sector touched, or per sector covered in part, that keeps its score within
// limit; the row in row.
double largest_slowdown(fit f, const measured &m, double limit, size_t &row)
{
	double most = 0;

	row = 0;
	for (int which = 0; which < 2; which++) {
		double xx = which == 0 ? f.s.x11 : f.s.x22, xy = which == 0 ? f.s.xy1 : f.s.xy2;
		if (xx <= 0)
			continue;
		// the score is s.yy - 2 x xy + x^2 xx along this cost alone
		double at = std::max(0.0, xy / xx);
		double left = limit - quadratic(f.s, which == 0 ? at : 0, which == 0 ? 0 : at);
		if (left < 0)
			continue;
		double cost = at + std::sqrt(left / xx);
		evaluate(f, m, which == 0 ? cost : 0, which == 0 ? 0 : cost);
		for (size_t k = 0; k < m.groups.size(); k++)
			for (size_t i : m.groups[k])
				if (m.compared[i] && f.base[k] + f.extra[i] > 0 && f.extra[i] / (f.base[k] + f.extra[i]) > most) {
					most = f.extra[i] / (f.base[k] + f.extra[i]);
					row = i;
				}
	}
	return most;
}

// The compared rows less the parameters fitted to them: a full-speed time per
// group and the costs that the fit uses; at least 1.
double degrees_of_freedom(const measured &m, const fit &f)
{
	double n = (f.sector_cost > 0 ? -1 : 0) + (f.partial_cost > 0 ? -1 : 0);

	for (const std::vector<size_t> &g : m.groups) {
		bool any = false;
		for (size_t i : g) {
			n += m.compared[i] ? 1 : 0;
			any = any || m.compared[i];
		}
		n -= any ? 1 : 0;
	}
	return std::max(n, 1.0);
}

// The row that a fit explains worst, and by how many noise units.
double worst_row(const fit &f, const measured &m, size_t &row)
{
	double worst = 0;

	row = 0;
	for (size_t i = 0; i < f.predicted.size(); i++) {
		if (f.predicted[i] < 0)
			continue;
		double z = std::fabs(m.time[i] - f.predicted[i]) / m.error[i];
		if (z > worst) {
			worst = z;
			row = i;
		}
	}
	return worst;
}

// The row whose predictions under two fits lie furthest apart, and by how many noise units.
double deciding_row(const fit &x, const fit &y, const measured &m, size_t &row)
{
	double most = -1;

	row = 0;
	for (size_t i = 0; i < x.predicted.size(); i++) {
		if (x.predicted[i] < 0 || y.predicted[i] < 0)
			continue;
		double d = std::fabs(x.predicted[i] - y.predicted[i]) / m.error[i];
		if (d > most) {
			most = d;
			row = i;
		}
	}
	return most;
}

// Every hypothesis fitted to the rows: "no penalty", and each physical size and start tried.
struct fitted {
	fit none;
	std::vector<fit> fits;
};

// The explanation that a fit of h stands for: none for h's "no penalty".
explanation explanation_of(const fit &f, const fitted &h)
{
	if (&f == &h.none)
		return std::nullopt;
	hypothesis e;
	e.physical = f.p;
	e.past = f.a;
	return e;
}

// The speed of the fastest row of a group.
double group_best(const std::vector<judged_row> &rows, const std::vector<size_t> &g)
{
	double best = 0;

	for (size_t i : g)
		best = std::max(best, rows[i].speed);
	return best;
}

// Marks the rows whose passes split into a fast group and one that ran far
// slower: a drive pays its penalty in every pass, other work on the machine does not.
void find_disturbed(judgement &j)
{
	double split = std::max(least_split, !j.noise ? 0 : split_units * *j.noise);

	j.disturbed = 0;
	for (judged_row &r : j.rows) {
		r.fast_passes = passes_within(r, split);
		r.disturbed = static_cast<size_t>(r.fast_passes) < r.tps.size();
		j.disturbed += r.disturbed ? 1 : 0;
	}
}

// Sets each row's speed relative to offset 0 and its class against the fastest row of its group.
void classify(judgement &j, const std::vector<std::vector<size_t>> &groups)
{
	for (const std::vector<size_t> &g : groups) {
		double best = group_best(j.rows, g);
		double base = j.rows[g.front()].speed;
		for (size_t i : g) {
			judged_row &r = j.rows[i];
			if (base > 0) {
				r.relative = r.speed / base;
				r.relative_min = static_cast<double>(*std::min_element(r.tps.begin(), r.tps.end())) / base;
				r.relative_max = static_cast<double>(*std::max_element(r.tps.begin(), r.tps.end())) / base;
			}
			if (best <= 0) {
				r.cls = ROW_UNCLEAR;
				continue;
			}
			double d = r.speed / best - 1;
			r.cls = d > -j.same ? ROW_FAST : d <= -j.threshold ? ROW_SLOW : ROW_UNCLEAR;
		}
	}
}

// Marks the rows that f has pay the penalty, and returns their measured
// slowdown in the group where it is largest.
double measured_penalty(judgement &j, const fit &f, const std::vector<std::vector<size_t>> &groups)
{
	double penalty = 0;

	for (const std::vector<size_t> &g : groups) {
		double most = 0, best = group_best(j.rows, g);
		for (size_t i : g)
			most = std::max(most, f.extra[i]);
		std::vector<double> losses;
		for (size_t i : g) {
			j.rows[i].pays = most > 0 && f.extra[i] >= most / 2;
			if (j.rows[i].pays && best > 0)
				losses.push_back(1 - j.rows[i].speed / best);
		}
		if (!losses.empty())
			penalty = std::max(penalty, median_of(losses));
	}
	return std::max(penalty, 0.0);
}

// The fitted cost of one more sector as a fraction of a full-speed transfer, where it weighs most.
double cost_per_sector(const fit &f, const std::vector<std::vector<size_t>> &groups)
{
	double most = 0;

	for (size_t k = 0; k < groups.size(); k++)
		for (size_t i : groups[k])
			if (f.base[k] > 0 && f.extra[i] > 0 && f.sectors[i] >= 0.5)
				most = std::max(most, f.extra[i] / f.sectors[i] / f.base[k]);
	return most;
}

// The row that alone tells the answer from a rival: one that runs slower
// than the rival gives beyond the noise, as other work on the machine makes a row run, and
// without which the rival fits within allowed of the answer. None when no
// row does: the rows that run faster than a rival gives rule it out for good.
std::optional<size_t> rests_on_row(const std::vector<judged_row> &rows, const measured &m, const fit &answer,
    const fit &rival, double allowed)
{
	double most = 0;
	size_t row = 0;

	for (size_t i = 0; i < rows.size(); i++) {
		if (rival.predicted[i] < 0 || answer.predicted[i] < 0)
			continue;
		double zr = (m.time[i] - rival.predicted[i]) / m.error[i], za = (m.time[i] - answer.predicted[i]) / m.error[i];
		if (zr < slower_than_given)
			continue;
		if (zr * zr - za * za > most) {
			most = zr * zr - za * za;
			row = i;
		}
	}
	if (most <= 0)
		return std::nullopt;
	measured without = m;
	without.compared[row] = false;
	if (fit_hypothesis(rows, without, rival.p, rival.a).score -
	    fit_hypothesis(rows, without, answer.p, answer.a).score < allowed)
		return row;
	return std::nullopt;
}

// A judgement of no penalty at the logical sector, before the rows are weighed.
judgement started(const sweep_shape &shape, int passes, std::optional<double> noise)
{
	judgement j;

	j.kind = VERDICT_NONE;
	j.sector = shape.blocksize;
	j.granularity = shape.blocksize;
	j.at_least = shape.blocksize;
	j.passes = passes;
	j.shape = shape;
	j.noise = noise;
	j.penalty_per_sector = 0;
	return j;
}

// How unsure a row's speed is, as a fraction, and the slowdowns that its class calls full speed and slow.
double set_error(judgement &j)
{
	// The fastest pass is as unsure as any one pass: where other work slows
	// nearly every pass, one that it spared stands far above the rest, and
	// more passes make such a pass likelier, not the estimate surer.
	double error = !j.noise ? one_pass_error : *j.noise;
	error = std::max(error, least_error);
	j.same = 1.5 * std::sqrt(2.0) * error;
	j.threshold = 3 * std::sqrt(2.0) * error;
	return error;
}

// The rows as judged, each by its fastest pass, before they are classed.
std::vector<judged_row> judged_rows(const std::vector<merged_row> &rows)
{
	std::vector<judged_row> judged;

	for (const merged_row &m : rows) {
		std::vector<double> v(m.tps.begin(), m.tps.end());
		judged_row r;
		r.size = m.size;
		r.offset = m.offset;
		r.count = m.count;
		r.tps = m.tps;
		r.median = median_of(v);
		r.speed = static_cast<double>(*std::max_element(m.tps.begin(), m.tps.end()));
		judged.push_back(r);
	}
	return judged;
}

// What the fit works on: each row's time per transfer and its error, and as
// compared the rows that ran of each group where more than one did. A row of
// count transfers is no surer than least_row_error allows.
measured measure(const std::vector<judged_row> &rows, const std::vector<std::vector<size_t>> &groups, double error)
{
	measured m;

	m.groups = groups;
	for (const judged_row &r : rows) {
		double count = static_cast<double>(std::max<uint64_t>(r.count, 1));
		double row_seconds = r.speed > 0 ? count / r.speed : 0;
		double row_error = row_seconds > 0 ? std::max(error, least_row_error / row_seconds) : error;
		m.time.push_back(r.speed > 0 ? 1e6 / r.speed : 0);
		m.error.push_back(row_error * m.time.back());
		m.compared.push_back(false);
	}
	for (const std::vector<size_t> &g : groups) {
		size_t timed = 0;
		for (size_t i : g)
			timed += rows[i].speed > 0 ? 1 : 0;
		for (size_t i : g)
			m.compared[i] = timed > 1 && rows[i].speed > 0;
	}
	return m;
}

// Whether any row is compared: some size has more than one row that ran.
bool any_compared(const measured &m)
{
	return std::find(m.compared.begin(), m.compared.end(), true) != m.compared.end();
}

// "No penalty", and every physical size and start up to the limit, fitted to the rows.
fitted fit_every_hypothesis(const std::vector<judged_row> &rows, const measured &m, const sweep_shape &shape)
{
	fitted h;

	// Physical sizes far beyond the largest transfer leave every row alike, so the search stops at 4 x maxsize.
	uint64_t limit = std::min<uint64_t>(4 * static_cast<uint64_t>(shape.maxsize), 1u << 20);
	h.none = fit_hypothesis(rows, m, shape.blocksize, 0);
	for (uint64_t p = 2 * static_cast<uint64_t>(shape.blocksize); p <= limit; p *= 2) {
		// Every start is tried up to 64 sectors; beyond, 64 starts bound the work of a hand-made table.
		uint64_t stride = std::max<uint64_t>(shape.blocksize, p / 64);
		for (uint64_t a = 0; a < p; a += stride)
			h.fits.push_back(fit_hypothesis(rows, m, p, a));
	}
	return h;
}

// The fit that explains the rows best: "no penalty" unless a penalty fits better than chance finds in
// noise; scale is the unit, in squared noise units, that penalties and rivals are weighed in.
const fit *best_fit(const fitted &h, const measured &m, double &scale)
{
	const fit *best = &h.none;

	for (const fit &f : h.fits)
		if (f.score < best->score)
			best = &f;
	// A noise estimate from a few passes can come out low. Where the best
	// hypothesis leaves more scatter than the noise accounts for, that scatter
	// is the unit in which penalties and rivals are weighed, so that a low
	// estimate cannot make a penalty by itself.
	scale = std::max(1.0, best->score / degrees_of_freedom(m, *best));
	if (best != &h.none && h.none.score - best->score < penalty_evidence * scale)
		best = &h.none;
	return best;
}

// Sets the misfit of the best fit, and makes j inconclusive where it leaves a row unexplained: one that
// lies far out beside the scatter that it leaves in all.
bool unexplained(judgement &j, const fit &best, const measured &m, double scale)
{
	size_t row;

	j.misfit = worst_row(best, m, row);
	if (*j.misfit > worst_fit * std::sqrt(scale)) {
		make_inconclusive(j, REASON_UNEXPLAINED_ROW, row, true);
		return true;
	}
	return false;
}

// With no penalty the best fit, makes j inconclusive where a penalty of consequence fits
// the passes as well: noise that leaves one open must not read as an all-clear.
void weigh_open_penalty(judgement &j, const fitted &h, const measured &m, double scale)
{
	double within = h.none.score + fits_as_well * scale;

	for (const fit &f : h.fits)
		within = std::min(within, f.score + fits_as_well * scale);
	for (const fit &f : h.fits) {
		if (f.score > within)
			continue;
		size_t row;
		double slow = largest_slowdown(f, m, within, row);
		if (slow >= least_consequence) {
			make_inconclusive(j, REASON_OPEN_PENALTY, row, true);
			j.open_penalty = slow;
			j.rival = explanation_of(f, h);
			return;
		}
	}
}

// The answer: of the hypotheses that fit as well as the best, the smallest physical size, at its best start.
const fit &least_physical(const fitted &h, const fit &best, double scale)
{
	const fit *least = &best;

	for (const fit &f : h.fits)
		if (f.score <= best.score + fits_as_well * scale && f.p < least->p)
			least = &f;
	for (const fit &f : h.fits)
		if (f.p == least->p && f.score < least->score)
			least = &f;
	return *least;
}

// Makes j inconclusive where the answer rests on one row that runs slower than a rival gives. Every
// cause that a drive has slows a pattern of rows, while other work on the machine can slow any one row
// in every pass, and some large sector fits any one row.
bool rests_on_one_row(judgement &j, const fitted &h, const measured &m, const fit &least, double scale)
{
	std::vector<const fit *> rivals{&h.none};

	for (const fit &f : h.fits)
		if (f.p < least.p || f.a % least.p != least.a)
			rivals.push_back(&f);
	for (const fit *f : rivals) {
		std::optional<size_t> row = rests_on_row(j.rows, m, least, *f,
		    (f == &h.none ? penalty_evidence : fits_as_well) * scale);
		if (!row)
			continue;
		make_inconclusive(j, REASON_ONE_ROW, row, j.rows[*row].fast_passes < lone_row_passes);
		j.answer = explanation_of(least, h);
		j.rival = explanation_of(*f, h);
		return true;
	}
	return false;
}

// Makes j inconclusive where a rival that puts the start elsewhere fits as well as the answer.
bool rival_fits_as_well(judgement &j, const fitted &h, const measured &m, const fit &best, const fit &least,
    double scale)
{
	for (const fit &f : h.fits) {
		if (f.score > best.score + fits_as_well * scale || &f == &least)
			continue;
		if (f.a % least.p == least.a)
			continue;
		size_t row;
		double apart = deciding_row(least, f, m, row);
		make_inconclusive(j, apart >= 1 ? REASON_RIVALS_CLOSE : REASON_RIVALS_UNTOLD,
		    apart >= 1 ? std::optional<size_t>(row) : std::nullopt, apart >= 1);
		j.answer = explanation_of(least, h);
		j.rival = explanation_of(f, h);
		return true;
	}
	return false;
}

// Whether a larger physical size fits as well as the answer: then the sweep bounds the boundary
// rather than pins it.
bool bounded(const fitted &h, const fit &best, const fit &least, double scale)
{
	for (const fit &f : h.fits) {
		if (f.score > best.score + fits_as_well * scale || &f == &least)
			continue;
		if (f.p > least.p)
			return true;
	}
	return false;
}

// Fills j with the answer: how well it fits, the rows that pay its penalty and how much, and the
// boundary, pinned or bounded, with the start past it.
void fill_answer(judgement &j, const fit &least, const measured &m, bool bound)
{
	size_t row;

	j.misfit = worst_row(least, m, row);
	j.penalty = measured_penalty(j, least, m.groups);
	j.penalty_per_sector = cost_per_sector(least, m.groups);
	if (bound)
		j.granularity = std::nullopt;
	else
		j.granularity = least.p;
	j.at_least = least.p;
	j.misalignment = least.a;
	j.fast_offset = least.a == 0 ? 0 : least.p - least.a;
	j.kind = least.a == 0 ? VERDICT_HIDDEN : VERDICT_MISALIGNED;
}

}  // namespace

double median_of(std::vector<double> values)
{
	size_t n = values.size();

	std::sort(values.begin(), values.end());
	return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

judgement judge(const std::vector<merged_row> &rows, const sweep_shape &shape, int passes)
{
	judgement j = started(shape, passes, noise_of(rows));
	double error = set_error(j);

	j.rows = judged_rows(rows);
	find_disturbed(j);
	std::vector<std::vector<size_t>> groups = groups_of(j.rows);
	classify(j, groups);
	measured m = measure(j.rows, groups, error);
	if (!any_compared(m)) {
		make_inconclusive(j, REASON_NO_OFFSETS, std::nullopt, false);
		return j;
	}
	if (error >= hopeless_error) {
		make_inconclusive(j, REASON_TOO_NOISY, std::nullopt, true);
		return j;
	}
	fitted h = fit_every_hypothesis(j.rows, m, shape);
	double scale = 1;
	const fit &best = *best_fit(h, m, scale);
	if (unexplained(j, best, m, scale))
		return j;
	if (&best == &h.none) {
		weigh_open_penalty(j, h, m, scale);
		return j;
	}
	const fit &least = least_physical(h, best, scale);
	if (rests_on_one_row(j, h, m, least, scale))
		return j;
	if (rival_fits_as_well(j, h, m, best, least, scale))
		return j;
	fill_answer(j, least, m, bounded(h, best, least, scale));
	return j;
}

int passes_within(const judged_row &r, double fraction)
{
	int n = 0;

	for (uint64_t t : r.tps)
		n += static_cast<double>(t) >= r.speed * (1 - fraction) ? 1 : 0;
	return n;
}

bool penalty_found(const judgement &j)
{
	return j.kind == VERDICT_HIDDEN || j.kind == VERDICT_MISALIGNED;
}

void make_inconclusive(judgement &j, inconclusive_reason why, std::optional<size_t> row, bool more_data_helps)
{
	j.kind = VERDICT_INCONCLUSIVE;
	j.why = why;
	j.deciding_row = row;
	j.more_data_helps = more_data_helps;
	j.granularity = std::nullopt;
	j.at_least = j.sector;
	j.misalignment = 0;
	j.fast_offset = 0;
	j.penalty = 0;
	j.penalty_per_sector = std::nullopt;
}
