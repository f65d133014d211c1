// Judging a disk's partitions against the boundary in force on the disk: each
// statement must hold for every boundary the sweep allows, so a start on a
// lower bound is not called aligned.
#include "partitions.h"

#include <algorithm>

namespace {

// A partition's judgement in words: "aligned", "misaligned by 1024 bytes", "unknown: ...".
std::string judgement_words(const partition_verdict &v)
{
	if (!v.against) {
		if (v.part.start)
			return "unknown while the verdict is inconclusive";
		return v.part.built && !v.part.built->unfollowed.empty() ? "unknown: " + v.part.built->unfollowed
		                                                         : "unknown: the system reports no start";
	}
	std::string q = std::to_string(v.against->bytes);
	if (v.past == 0)
		return v.against->is_bound ? "aligned to at least " + q : "aligned";
	if (v.against->is_bound)
		return std::to_string(v.past) + " bytes past a boundary of at least " + q;
	return "misaligned by " + std::to_string(v.past) + " bytes";
}

}  // namespace

std::vector<partition_verdict> judge_partitions(const std::optional<disk_boundary> &b,
    const std::vector<partition_info> &parts)
{
	std::vector<partition_verdict> out;

	for (const partition_info &p : parts) {
		partition_verdict v;
		v.part = p;
		if (b && p.start) {
			v.against = b;
			// the disk itself may start off the boundary
			v.past = (b->misalignment + static_cast<uint64_t>(*p.start)) % b->bytes;
			if (v.past != 0)
				v.aligned = false;
			else if (!b->is_bound)
				v.aligned = true;
		}
		v.judgement = judgement_words(v);
		out.push_back(v);
	}
	return out;
}

namespace {

// The rows of each size, in the sweep's order.
std::vector<std::vector<const judged_row *>> size_groups(const std::vector<judged_row> &rows)
{
	std::vector<std::vector<const judged_row *>> groups;

	for (const judged_row &r : rows) {
		if (groups.empty() || groups.back().front()->size != r.size)
			groups.emplace_back();
		groups.back().push_back(&r);
	}
	return groups;
}

// What transfers of one size pay that start past bytes past the boundary b: the row that starts there,
// or else the median of the size's paying rows off the boundary; none where no such row ran.
std::optional<size_cost> cost_of_size(const std::vector<const judged_row *> &g, const disk_boundary &b, uint64_t past)
{
	double best = 0;
	for (const judged_row *r : g)
		best = std::max(best, r->speed);
	if (best <= 0)
		return std::nullopt;
	size_cost c;
	c.size = g.front()->size;
	std::vector<double> off;
	for (const judged_row *r : g) {
		uint64_t at = (b.misalignment + r->offset) % b.bytes;
		if (at == past && !c.offset) {
			c.offset = r->offset;
			c.slowdown = std::max(0.0, 1 - r->speed / best);
		}
		if (at != 0 && r->pays)
			off.push_back(std::max(0.0, 1 - r->speed / best));
	}
	if (c.offset)
		return c;
	if (off.empty())
		return std::nullopt;
	c.slowdown = median_of(off);
	return c;
}

partition_cost cost_of(const partition_verdict &v, const std::vector<judged_row> &rows, bool penalty)
{
	partition_cost c;

	// on a bound, what a transfer pays holds for the bound itself: a larger boundary is crossed less often
	c.beyond_bound = v.against->is_bound;
	std::vector<std::vector<const judged_row *>> reaching;
	for (const std::vector<const judged_row *> &g : size_groups(rows))
		if (g.front()->size >= v.against->bytes)
			reaching.push_back(g);
	if (v.past != 0 && reaching.empty()) {
		c.kind = COST_UNMEASURED;
		return c;
	}
	if (!penalty || v.past == 0)
		return c;
	// transfers no smaller than the boundary, each on its own size within the partition, all start as
	// far past the boundary as the partition does
	for (const std::vector<const judged_row *> &g : reaching)
		if (std::optional<size_cost> s = cost_of_size(g, *v.against, v.past))
			c.sizes.push_back(*s);
	c.kind = c.sizes.empty() ? COST_NONE : COST_MEASURED;
	return c;
}

}  // namespace

void price_partitions(std::vector<partition_verdict> &parts, const std::vector<judged_row> &rows, bool penalty)
{
	for (partition_verdict &v : parts)
		if (v.against)
			v.cost = cost_of(v, rows, penalty);
}

uint64_t aligned_at_or_after(uint64_t byte, uint64_t align, uint64_t misalignment)
{
	uint64_t on = (misalignment + byte + align - 1) / align * align;
	return on - misalignment;
}

void place_partitions(std::vector<partition_verdict> &parts, uint64_t align, uint64_t sector)
{
	for (partition_verdict &v : parts) {
		if (v.aligned != false || v.part.built || !v.part.start)
			continue;
		disk_start at;
		at.byte = aligned_at_or_after(static_cast<uint64_t>(*v.part.start), align, v.against->misalignment);
		at.sector = at.byte / std::max<uint64_t>(sector, 1);
		v.aligned_start = at;
	}
}
