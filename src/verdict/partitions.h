// Judging a disk's partitions, and the devices built on them, against the
// boundary in force on the disk.
#ifndef SEKTO_VERDICT_PARTITIONS_H
#define SEKTO_VERDICT_PARTITIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "judge.h"

// The boundary that a disk's partitions are judged against.
struct disk_boundary {
	uint64_t bytes = 0;
	bool is_bound = false;      // bytes is a lower bound: the boundary is that or a larger power of two
	uint64_t misalignment = 0;  // the disk's own start past the boundary
};

// What transfers of one size pay on a partition that starts off the boundary, from the sweep's rows.
struct size_cost {
	uint64_t size = 0;
	double slowdown = 0;              // how much slower than the fastest row of the size, as a fraction
	std::optional<uint64_t> offset;   // the row that starts as far past the boundary as the partition does;
	                                  // none where the size's paying rows off the boundary stand in for it
};

// What the sweep shows of a partition's cost.
enum cost_kind {
	COST_NONE,        // it starts on the boundary, or the sweep measured no penalty there: no cost measured
	COST_MEASURED,    // it starts off the boundary, and the sweep's rows from the boundary's size up paid
	COST_UNMEASURED,  // it starts off the boundary, but no size of the sweep reaches the boundary, so no row
	                  // can show what its transfers pay
};

// What a partition's transfers pay, as far as the sweep measured it.
struct partition_cost {
	cost_kind kind = COST_NONE;
	std::vector<size_cost> sizes;  // with COST_MEASURED: each size of the sweep from the boundary up
	bool beyond_bound = false;     // the boundary is a lower bound: what holds on it may not on a larger one
};

// A start on the disk, as sfdisk counts it and in bytes.
struct disk_start {
	uint64_t sector = 0;
	uint64_t byte = 0;
};

// A partition as judged against the boundary in force on its disk.
struct partition_verdict {
	partition_info part;
	std::optional<disk_boundary> against;  // none where the boundary or the partition's start is unknown
	uint64_t past = 0;                     // with a boundary: the start modulo it, from the disk's own start
	std::optional<bool> aligned;           // none where the sweep cannot tell
	std::string judgement;                 // in words: "aligned", "misaligned by 1024 bytes", "unknown: ..."
	std::optional<partition_cost> cost;    // with a boundary: what its transfers pay
	std::optional<disk_start> aligned_start;  // a partition that starts off the boundary: the nearest start at
	                                          // or after its own on the alignment advised
};

// Judges each partition against the boundary b, where one is known.
std::vector<partition_verdict> judge_partitions(const std::optional<disk_boundary> &b,
    const std::vector<partition_info> &parts);

// Adds to each partition judged against a boundary what its transfers pay, from the rows of the disk's
// sweep; penalty tells whether the sweep measured one at all.
void price_partitions(std::vector<partition_verdict> &parts, const std::vector<judged_row> &rows, bool penalty);

// The first start on a multiple of align bytes, counted from the disk's boundaries that lie misalignment
// bytes before its start, at or after byte.
uint64_t aligned_at_or_after(uint64_t byte, uint64_t align, uint64_t misalignment);

// Gives each partition of the disk (not a device built on it) that starts off the boundary its nearest
// start on align bytes, counted in sectors of sector bytes too.
void place_partitions(std::vector<partition_verdict> &parts, uint64_t align, uint64_t sector);

#endif
