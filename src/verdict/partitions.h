// Judging a disk's partitions, and the devices built on them, against the
// boundary in force on the disk.
#ifndef SEKTO_VERDICT_PARTITIONS_H
#define SEKTO_VERDICT_PARTITIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device.h"

// The boundary that a disk's partitions are judged against.
struct disk_boundary {
	uint64_t bytes = 0;
	bool is_bound = false;      // bytes is a lower bound: the boundary is that or a larger power of two
	uint64_t misalignment = 0;  // the disk's own start past the boundary
};

// A partition as judged against the boundary in force on its disk.
struct partition_verdict {
	partition_info part;
	std::optional<disk_boundary> against;  // none where the boundary or the partition's start is unknown
	uint64_t past = 0;                     // with a boundary: the start modulo it, from the disk's own start
	std::optional<bool> aligned;           // none where the sweep cannot tell
	std::string judgement;                 // in words: "aligned", "misaligned by 1024 bytes", "unknown: ..."
};

// Judges each partition against the boundary b, where one is known.
std::vector<partition_verdict> judge_partitions(const std::optional<disk_boundary> &b,
    const std::vector<partition_info> &parts);

#endif
