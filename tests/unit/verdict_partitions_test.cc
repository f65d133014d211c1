#include <algorithm>

#include <gtest/gtest.h>

#include "findings.h"
#include "known_drives.h"
#include "render.h"

namespace {

// A disk that reports its logical sector and, where given, its physical one, and nothing else.
reported_geometry sectors(int64_t logical, std::optional<int64_t> physical)
{
	reported_geometry g;
	g.logical = logical;
	g.physical = physical;
	return g;
}

// A partition at start, where the system reports one, of size bytes.
partition_info partition(const char *name, std::optional<int64_t> start, int64_t size,
    std::optional<built_on> built = std::nullopt)
{
	partition_info p;
	p.name = name;
	p.start = start;
	p.size = size;
	p.alignment_offset = 0;
	p.built = built;
	return p;
}

TEST(Findings, PartitionsFromTheStartTheBoundaryAndTheBound)
{
	struct {
		const char *name;
		verdict_kind kind;
		std::optional<uint64_t> granularity;
		uint64_t at_least, misalignment;
		std::optional<int64_t> physical, start;
		std::optional<uint64_t> boundary;
		bool at_least_flag;
		uint64_t past;
		std::optional<bool> aligned;
		const char *says;
		transfer_mode mode = MODE_WRITE;  // synced
	} cases[] = {
	    // an exact boundary: the start modulo it
	    {"sector 7 on 4096", VERDICT_HIDDEN, 4096, 4096, 0, 512, 7 * 512, 4096, false, 3584, false, "misaligned by 3584 bytes"},
	    {"sector 2048 on 4096", VERDICT_HIDDEN, 4096, 4096, 0, 512, 2048 * 512, 4096, false, 0, true, "aligned"},
	    {"sector 32090 on 4096", VERDICT_HIDDEN, 4096, 4096, 0, 512, 32090 * 512, 4096, false, 1024, false,
	        "misaligned by 1024 bytes"},
	    {"sector 2052 on 8192", VERDICT_HIDDEN, 8192, 8192, 0, 512, 2052 * 512, 8192, false, 2048, false,
	        "misaligned by 2048 bytes"},
	    // a disk that itself starts off the boundary moves every partition with it
	    {"disk 3584 past", VERDICT_MISALIGNED, 4096, 4096, 3584, 512, 512, 4096, false, 0, true, "aligned"},
	    // a bound: a start on it may still be off the true boundary, so it is not called aligned
	    {"on a bound", VERDICT_HIDDEN, {}, 4096, 0, 512, 2048 * 512, 4096, true, 0, {}, "aligned to at least 4096"},
	    {"off a bound", VERDICT_HIDDEN, {}, 4096, 0, 512, 63 * 512, 4096, true, 3584, false,
	        "3584 bytes past a boundary of at least 4096"},
	    // no penalty in synced writes: the larger of the logical sector and the reported physical one
	    {"none, 512 reported", VERDICT_NONE, 512, 512, 0, 512, 7 * 512, 512, false, 0, true, "aligned"},
	    {"none, 4096 reported", VERDICT_NONE, 512, 512, 0, 4096, 63 * 512, 4096, false, 3584, false,
	        "misaligned by 3584 bytes"},
	    {"none, nothing reported", VERDICT_NONE, 512, 512, 0, {}, 63 * 512, 512, false, 0, true, "aligned"},
	    // no cost in reads, which cannot show one: the 4096 bytes that drives most often hide, or more reported
	    {"none in reads, 512 reported", VERDICT_NONE, {}, 512, 0, 512, 7 * 512, 4096, false, 3584, false,
	        "misaligned by 3584 bytes", MODE_READ},
	    {"none in reads, 8192 reported", VERDICT_NONE, {}, 512, 0, 8192, 2056 * 512, 8192, false, 4096, false,
	        "misaligned by 4096 bytes", MODE_READ},
	    // inconclusive: nothing to judge against
	    {"inconclusive", VERDICT_INCONCLUSIVE, {}, 512, 0, 512, 2048 * 512, {}, false, 0, {}, "unknown while the verdict is inconclusive"},
	    {"no start", VERDICT_HIDDEN, 4096, 4096, 0, 512, {}, {}, false, 0, {}, "unknown: the system reports no start"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		judgement j{};
		j.kind = c.kind;
		j.sector = 512;
		j.granularity = c.granularity;
		j.at_least = c.at_least;
		j.misalignment = c.misalignment;
		j.shape = {512, 512, 8192, 262144};
		verdict_context ctx;
		ctx.mode = c.mode;
		ctx.synced = true;
		ctx.reported = sectors(512, c.physical);
		ctx.partitions = {{partition("sdz1", c.start, 1048576)}};
		std::vector<partition_verdict> v = derive_findings(j, ctx, "0").partitions.value();
		ASSERT_EQ(v.size(), 1u);
		EXPECT_EQ(v[0].against ? std::optional<uint64_t>(v[0].against->bytes) : std::nullopt, c.boundary);
		EXPECT_EQ(v[0].against && v[0].against->is_bound, c.at_least_flag);
		EXPECT_EQ(v[0].past, c.past);
		EXPECT_EQ(v[0].aligned, c.aligned);
		EXPECT_EQ(v[0].judgement, c.says);
	}
}

TEST(Findings, DevicesBuiltOnTheDiskAreJudgedByTheirStartAndSayWhatTheyLieOn)
{
	judgement j{};
	j.kind = VERDICT_HIDDEN;
	j.sector = 512;
	j.granularity = 4096;
	j.at_least = 4096;
	j.shape = {512, 512, 8192, 262144};
	verdict_context c;
	c.device = "/dev/sdz";
	c.reported = sectors(512, 512);
	c.partitions = {{partition("sdz1", 2 * 512, 1048576),
	    partition("loop1", 5120, 1044480, built_on{"loop device", "sdz1", ""}),
	    partition("dm-1", std::nullopt, 2097152, built_on{"", "", "/dev/dm-1 is a device-mapper striped target"})}};
	findings f = derive_findings(j, c, "0");
	ASSERT_EQ(f.partitions->size(), 3u);
	EXPECT_EQ((*f.partitions)[1].judgement, "misaligned by 1024 bytes");
	EXPECT_EQ((*f.partitions)[2].judgement, "unknown: /dev/dm-1 is a device-mapper striped target");
	std::string text = verdict_text(f);
	EXPECT_NE(text.find("\npartitions of /dev/sdz and the devices built on it, judged against the 4096-byte boundary"),
	    std::string::npos);
	EXPECT_NE(text.find("\nloop1                  5120        1044480      4096      1024          0  misaligned by 1024 "
	                    "bytes (loop device on sdz1); cost not measured: no size of the sweep reaches the boundary\n"),
	    std::string::npos) << text;
	EXPECT_NE(text.find("\ndm-1                unknown        2097152         -         -          0  unknown: /dev/dm-1 "
	                    "is a device-mapper striped target\n"), std::string::npos) << text;
	std::string json = verdict_json(f);
	EXPECT_NE(json.find("\"kind\": \"loop device\",\n      \"over\": \"sdz1\""), std::string::npos) << json;
}

}  // namespace

namespace {

// The slowdown of the row of size at offset, against the fastest row of its size.
double row_slowdown(const judgement &j, uint64_t size, uint64_t offset)
{
	double best = 0, at = 0;
	for (const judged_row &r : j.rows) {
		if (r.size != size)
			continue;
		best = std::max(best, r.speed);
		if (r.offset == offset)
			at = r.speed;
	}
	return 1 - at / best;
}

TEST(Findings, APartitionOffTheBoundaryPaysWhatTheSweepsRowsPaid)
{
	// the README's disk: partitions at sectors 7, 2048, 2056 and 32090 of a 512e drive
	judgement j = judge_passes(512, 512, 16384, 262144, {4096, 0, false}, 3, 0.01);
	ASSERT_EQ(j.kind, VERDICT_HIDDEN);
	verdict_context c;
	c.mode = MODE_READ;
	c.reported = sectors(512, 512);
	c.partitions = {{partition("p1", 7 * 512, 1048576), partition("p2", 2048 * 512, 4096),
	    partition("p3", 2056 * 512, 1048576), partition("p4", 32090 * 512, 1048576)}};
	std::vector<partition_verdict> v = derive_findings(j, c, "0").partitions.value();
	for (size_t k : {1, 2}) {
		ASSERT_TRUE(v[k].cost);
		EXPECT_EQ(v[k].cost->kind, COST_NONE) << v[k].part.name;
	}
	// sector 32090 starts 1024 bytes past the boundary, where the sweep has rows; sector 7 3584, where it has none
	for (size_t k : {0, 3}) {
		SCOPED_TRACE(v[k].part.name);
		ASSERT_TRUE(v[k].cost);
		ASSERT_EQ(v[k].cost->kind, COST_MEASURED);
		ASSERT_EQ(v[k].cost->sizes.size(), 3u);
		for (const size_cost &z : v[k].cost->sizes) {
			EXPECT_EQ(z.offset, k == 3 ? std::optional<uint64_t>(1024) : std::nullopt);
			EXPECT_NEAR(z.slowdown, row_slowdown(j, z.size, 1024), 0.03) << z.size;
			EXPECT_GT(z.slowdown, 0.1);
		}
		EXPECT_EQ(v[k].cost->sizes[0].size, 4096u);
	}
}

TEST(Findings, WhatACostLeavesOpen)
{
	struct {
		const char *name;
		drive d;
		uint32_t max;
		int64_t physical, start;
		cost_kind kind;
		bool beyond_bound;
	} cases[] = {
	    // no penalty measured: nothing to pay, wherever it starts
	    {"no penalty, off 4096", {512, 0, false}, 8192, 4096, 7 * 512, COST_NONE, false},
	    // no penalty, but against a reported sector that no swept size reaches: no row could show a cost
	    {"no penalty, off a reported 16384", {512, 0, false}, 8192, 16384, 7 * 512, COST_UNMEASURED, false},
	    // on a bound of 4096, what holds holds for the bound itself: a larger boundary may lie elsewhere
	    {"on a bound", {4096, 0, false}, 4096, 4096, 2048 * 512, COST_NONE, true},
	    {"off a bound", {4096, 0, false}, 4096, 4096, 7 * 512, COST_MEASURED, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		judgement j = judge_passes(512, 512, c.max, 32 * c.max, c.d, 3, 0.01);
		verdict_context ctx;
		ctx.reported = sectors(512, c.physical);
		ctx.partitions = {{partition("p", c.start, 1048576)}};
		partition_verdict v = derive_findings(j, ctx, "0").partitions.value().at(0);
		ASSERT_TRUE(v.cost);
		EXPECT_EQ(v.cost->kind, c.kind);
		EXPECT_EQ(v.cost->beyond_bound, c.beyond_bound);
	}
}

}  // namespace
