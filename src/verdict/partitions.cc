// Judging a disk's partitions against the boundary in force on the disk: each
// statement must hold for every boundary the sweep allows, so a start on a
// lower bound is not called aligned.
#include "verdict.h"

std::vector<partition_verdict> judge_partitions(uint64_t b, bool at_least, uint64_t misalignment,
    const std::vector<partition_info> &parts)
{
	std::vector<partition_verdict> out;

	for (const partition_info &p : parts) {
		partition_verdict v{p, 0, false, 0, -1, p.start < 0};
		if (b != 0 && p.start >= 0) {
			v.boundary = b;
			v.at_least = at_least;
			// the disk itself may start off the boundary
			v.past = (misalignment + static_cast<uint64_t>(p.start)) % b;
			v.aligned = v.past != 0 ? 0 : at_least ? -1 : 1;
		}
		out.push_back(v);
	}
	return out;
}

std::string partition_judgement(const partition_verdict &v)
{
	std::string q = std::to_string(v.boundary);

	if (v.boundary == 0)
		return !v.no_start ? "unknown while the verdict is inconclusive"
		    : v.part.built && !v.part.built->unfollowed.empty() ? "unknown: " + v.part.built->unfollowed
		                                                        : "unknown: the system reports no start";
	if (v.past == 0)
		return v.at_least ? "aligned to at least " + q : "aligned";
	if (v.at_least)
		return std::to_string(v.past) + " bytes past a boundary of at least " + q;
	return "misaligned by " + std::to_string(v.past) + " bytes";
}
