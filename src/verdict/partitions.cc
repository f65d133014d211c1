// Judging a disk's partitions against the boundary in force on the disk: each
// statement must hold for every boundary the sweep allows, so a start on a
// lower bound is not called aligned.
#include "partitions.h"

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
