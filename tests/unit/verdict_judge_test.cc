#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "findings_agree.h"
#include "known_drives.h"
#include "findings.h"
#include "reasons.h"
#include "render.h"
#include "run.h"

namespace {

// A disk that reports its logical and physical sectors, and nothing else but a minimum I/O size of a sector.
reported_geometry sectors_of(int64_t logical, int64_t physical)
{
	reported_geometry g;
	g.logical = g.min_io = logical;
	g.physical = physical;
	g.opt_io = g.alignment_offset = 0;
	return g;
}

// A drive and the answer that it must get: its verdict, the boundary that a test reads (pinned or
// bounded, as the test says) and the start past it.
struct drive_case {
	const char *name;
	drive d;
	verdict_kind kind;
	uint64_t boundary, misalignment;
};

TEST(Judge, KnownDrives)
{
	for (const auto &c : known_drives) {
		SCOPED_TRACE(c.name);
		judgement j = judge_passes(512, c.min, c.max, c.total, c.d, c.passes, c.spread);
		EXPECT_EQ(j.kind, c.kind) << reason_text(j);
		EXPECT_EQ(j.granularity, c.granularity);
		EXPECT_EQ(j.at_least, c.at_least);
		EXPECT_EQ(j.misalignment, c.misalignment);
		EXPECT_EQ(j.passes, c.passes);
		EXPECT_EQ(j.sector, 512u);
		if (c.kind == VERDICT_HIDDEN || c.kind == VERDICT_MISALIGNED)
			EXPECT_GT(j.penalty, 0.2);
		else
			EXPECT_EQ(j.penalty, 0);
	}
}

TEST(Judge, WiderSweepsStillPinTheBoundary)
{
	// Three passes at 1% noise (a uniform spread of +-1.73%). The extra sector
	// costs a whole sector's time (base 50, cost 100), or a tenth of a
	// one-sector transfer (base 900): large transfers show it less and less,
	// 4% at 64 KiB, yet the sweep must still be read exactly.
	struct {
		const char *name;
		uint32_t max;
		uint64_t p, a;
		verdict_kind kind;
	} cases[] = {
	    {"4096 to 16k", 16384, 4096, 0, VERDICT_HIDDEN},
	    {"4096 to 32k", 32768, 4096, 0, VERDICT_HIDDEN},
	    {"4096 to 64k", 65536, 4096, 0, VERDICT_HIDDEN},
	    {"8192 to 32k", 32768, 8192, 0, VERDICT_HIDDEN},
	    {"8192 to 64k", 65536, 8192, 0, VERDICT_HIDDEN},
	    {"4096, 3584 past, to 32k", 32768, 4096, 3584, VERDICT_MISALIGNED},
	};
	for (double base : {50.0, 900.0}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.name) + (base > 100 ? ", per-transfer cost" : ", per-sector cost"));
			drive d{c.p, c.a, false, base, 100};
			judgement j = judge_passes(512, 512, c.max, 4 * c.max, d, 3, 0.0173);
			EXPECT_EQ(j.kind, c.kind) << verdict_headline(j, MODE_UNKNOWN) << ": " << reason_text(j);
			EXPECT_EQ(j.granularity, c.p);
			EXPECT_EQ(j.misalignment, c.a);
			EXPECT_LT(j.misfit.value(), 4);
			// the fitted cost of one more sector against a one-sector transfer: 100/150 or 100/1000
			EXPECT_NEAR(j.penalty_per_sector.value(), base > 100 ? 0.1 : 0.67, base > 100 ? 0.03 : 0.1);
		}
	}
}

// How fast it is judged is the machine's figure: bench/judge.sh prints it.
TEST(Judge, ASweepToOneMebibyteIsJudged)
{
	drive d{4096, 0, false};
	judgement j = judge_passes(512, 512, 1048576, 4194304, d, 5, 0.0173);
	EXPECT_EQ(j.kind, VERDICT_HIDDEN);
	EXPECT_EQ(j.granularity, 4096u);
}

TEST(Judge, AFlatDriveAtEightPercentNoiseIsNeverPenalised)
{
	for (int seed = 0; seed < 10; seed++) {
		drive d{512, 0, false};
		judgement j = judge_speeds(512, 512, 32768, 131072, 3,
		    [&](uint64_t size, uint64_t offset, uint64_t count, int k) {
			    return 1e6 / usec_per_transfer(d, size, offset, count) *
			        jitter(size + 7919 * static_cast<uint64_t>(seed), offset, k, 0.08 * 1.732);
		    });
		EXPECT_TRUE(j.kind == VERDICT_NONE || j.kind == VERDICT_INCONCLUSIVE)
		    << "seed " << seed << ": " << verdict_headline(j, MODE_UNKNOWN);
		// the gap between two passes, pooled over 21 rows, is known to within about a quarter
		EXPECT_GT(j.noise.value(), 0.035) << "seed " << seed;
	}
}

TEST(Judge, NoPenaltyIsNeverJudgedPenalised)
{
	// Many differently jittered tables of a drive without penalty, noise up to 10%.
	for (int seed = 0; seed < 200; seed++) {
		double spread = 0.005 * (seed % 20);
		drive d{512, 0, seed % 2 == 1};
		judgement j = judge_speeds(512, 512, 8192, 262144, 3,
		    [&](uint64_t size, uint64_t offset, uint64_t count, int k) {
			    return 1e6 / usec_per_transfer(d, size, offset, count) *
			        jitter(size + static_cast<uint64_t>(seed), offset, k, spread);
		    });
		EXPECT_TRUE(j.kind == VERDICT_NONE || j.kind == VERDICT_INCONCLUSIVE)
		    << "seed " << seed << ": " << verdict_headline(j, MODE_UNKNOWN);
	}
}

TEST(Judge, PassesSlowedByTheMachineAreOutvoted)
{
	// Five passes; a stall of the machine slows the third in every row and the
	// fifth in the larger sizes, as on a shared machine in CI.
	auto stalled = [](uint64_t size, int pass) {
		return pass == 2 ? 0.6 : pass == 4 && size >= 4096 ? 0.5 : 1.0;
	};
	const drive_case cases[] = {
	    {"512e", {4096, 0, false}, VERDICT_HIDDEN, 4096, 0},
	    {"partition 3584 past, writes", {4096, 3584, true}, VERDICT_MISALIGNED, 4096, 3584},
	    {"no penalty", {512, 0, false}, VERDICT_NONE, 512, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		judgement j = judge_speeds(512, 512, 8192, 262144, 5,
		    [&](uint64_t size, uint64_t offset, uint64_t count, int k) {
			    return 1e6 / usec_per_transfer(c.d, size, offset, count) * jitter(size, offset, k, 0.02) *
			        stalled(size, k);
		    });
		EXPECT_EQ(j.kind, c.kind) << reason_text(j);
		EXPECT_EQ(j.granularity, c.boundary);
		EXPECT_EQ(j.misalignment, c.misalignment);
		// the spread of the unhurt passes, not of the stalls (a range made it 0.22)
		EXPECT_LT(j.noise.value(), 0.05);
	}
}

// Passes of a drive at noise (a fraction, normally distributed) in which
// rows chosen at random run slower by least to most in slowed of the passes,
// as bursts of other work on the machine slow them; seeded, so every run of
// the test judges the same tables. The normal deviates are made here from
// mt19937, whose sequence the standard fixes, so that every library makes the same.
struct interference {
	int passes, slowed;
	int rows;
	double least, most;
};

std::vector<merged_row> interfered_rows(const drive &d, uint32_t max, const interference &x, double noise,
    uint32_t seed, sweep_shape &shape)
{
	std::mt19937 gen(seed);
	auto uniform = [&] { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; };
	shape = {512, 512, max, 4 * max};
	std::vector<merged_row> rows;
	for (const sweep_row &r : sweep_rows(512, 512, max, 4 * max)) {
		double tps = 1e6 / usec_per_transfer(d, r.size, r.offset, r.count);
		rows.push_back({r.size, r.offset, r.count, {}});
		for (int k = 0; k < x.passes; k++) {
			double z = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
			rows.back().tps.push_back(static_cast<uint64_t>(tps * (1 + noise * z)));
		}
	}
	std::vector<size_t> hit;
	while (hit.size() < static_cast<size_t>(x.rows)) {
		size_t i = gen() % rows.size();
		if (std::find(hit.begin(), hit.end(), i) != hit.end())
			continue;
		hit.push_back(i);
		std::vector<uint64_t> &tps = rows[i].tps;
		std::vector<int> order(static_cast<size_t>(x.passes));
		std::iota(order.begin(), order.end(), 0);
		for (int k = 0; k < x.slowed; k++) {
			std::swap(order[static_cast<size_t>(k)], order[static_cast<size_t>(k) + gen() % (order.size() - static_cast<size_t>(k))]);
			uint64_t &t = tps[static_cast<size_t>(order[static_cast<size_t>(k)])];
			t = static_cast<uint64_t>(static_cast<double>(t) * (1 - x.least - (x.most - x.least) * uniform()));
		}
	}
	return rows;
}

// The answers to 100 seeded tables of each drive under each interference: right, none, inconclusive, wrong.
struct tally {
	int right = 0, none = 0, open = 0, wrong = 0;
	int lone = 0;  // inconclusive since one row alone decides, the row given
};

tally judge_interfered(const drive &d, uint32_t max, const interference &x, verdict_kind kind, uint64_t at_least,
    uint64_t misalignment, uint64_t lone_size = 0, uint64_t lone_offset = 0)
{
	tally t;
	for (uint32_t seed = 1; seed <= 100; seed++) {
		sweep_shape shape;
		std::vector<merged_row> rows = interfered_rows(d, max, x, 0.015, seed, shape);
		judgement j = judge(rows, shape, x.passes);
		if (j.kind == kind && j.at_least == at_least && j.misalignment == misalignment)
			t.right++;
		else if (j.kind == VERDICT_NONE)
			t.none++;
		else if (j.kind == VERDICT_INCONCLUSIVE)
			t.open++;
		else
			t.wrong++;
		if (j.why == REASON_ONE_ROW && j.deciding_row && j.rows[*j.deciding_row].size == lone_size &&
		    j.rows[*j.deciding_row].offset == lone_offset)
			t.lone++;
	}
	return t;
}

const interference most_passes[] = {
    {3, 2, 1, 0.3, 0.5}, {5, 3, 1, 0.3, 0.5}, {7, 4, 1, 0.3, 0.5},
    {3, 2, 2, 0.3, 0.5}, {5, 3, 2, 0.3, 0.5}, {7, 4, 2, 0.3, 0.5},
};

std::string kind_name(const interference &x)
{
	return std::to_string(x.rows) + " rows slowed in " + std::to_string(x.slowed) + " of " + std::to_string(x.passes);
}

TEST(Judge, RowsSlowedInMostPassesMakeNoPenalty)
{
	// 1.5% noise; one or two rows slowed 30-50% in a majority of the passes.
	// Judged by their medians, 9 to 35 of each 100 flat tables were called
	// misaligned, and up to 41 of a penalised drive's went wrong or open.
	for (const interference &x : most_passes) {
		SCOPED_TRACE(kind_name(x));
		tally flat = judge_interfered({512, 0, false}, 8192, x, VERDICT_NONE, 512, 0);
		EXPECT_EQ(flat.wrong, 0);
		EXPECT_GE(flat.right, 95);
		// a sweep to 16k tries offset 8192, and pins 4096 and 8192 exactly
		for (uint64_t p : {4096, 8192}) {
			tally t = judge_interfered({p, 0, false}, 16384, x, VERDICT_HIDDEN, p, 0);
			EXPECT_GE(t.right, 95) << p;
			EXPECT_EQ(t.none, 0) << p;
			EXPECT_EQ(t.wrong, 0) << p;
		}
	}
}

TEST(Judge, NoAnswerRestsOnOneRow)
{
	// A start 1536 bytes past a 4096-byte boundary makes one row of any sweep
	// pay, 2048 at 1024, as interference in every pass of that row would: it
	// is named, with the explanation, and never called none or anything else.
	for (const interference &x : most_passes) {
		SCOPED_TRACE(kind_name(x));
		tally t = judge_interfered({4096, 1536, false}, 8192, x, VERDICT_MISALIGNED, 4096, 1536, 2048, 1024);
		EXPECT_GE(t.lone, 95);
		EXPECT_EQ(t.none + t.wrong + t.right, 0);
	}
	// One row slowed in every pass: without this rule 35 and 26 of 100 flat
	// tables were called penalised, and 2 to 4 of a penalised drive's got a
	// boundary of twice its own.
	for (const interference &x : {interference{3, 3, 1, 0.3, 0.5}, interference{5, 5, 1, 0.3, 0.5}}) {
		SCOPED_TRACE(kind_name(x));
		tally flat = judge_interfered({512, 0, false}, 8192, x, VERDICT_NONE, 512, 0);
		EXPECT_EQ(flat.wrong, 0);
		for (uint64_t p : {4096, 8192}) {
			tally t = judge_interfered({p, 0, false}, 16384, x, VERDICT_HIDDEN, p, 0);
			EXPECT_EQ(t.wrong + t.none, 0) << p;
			EXPECT_GE(t.right, 80) << p;
		}
	}
}

TEST(Judge, RowsTooShortToTimeBlameNoOffset)
{
	// A loop device over memory, swept to 32k with -t 512k as run mode's defaults
	// shortened to fit 64 MiB: rows of 16 to 1024 transfers of a few
	// microseconds, the largest rows under 200 us. A page of 4096 costs a
	// microsecond. What a row's start costs (a buffer just mapped, a worker
	// woken) falls on that row alike in every pass: here 45 us on every row but
	// those at 4096. Judged as surely as long rows, three passes of it read
	// "misaligned by 4096 bytes from at least 8192-byte physical sectors".
	drive memory{4096, 0, false, 3, 1};
	auto started_slow = [&](uint64_t size, uint64_t offset, uint64_t count, int k) {
		double start = offset == 4096 ? 0 : 45;
		double usec = usec_per_transfer(memory, size, offset, count) * static_cast<double>(count) + start;
		return 1e6 * static_cast<double>(count) / usec * jitter(size, offset, k, 0.02);
	};
	judgement j = judge_speeds(512, 512, 32768, 524288, 3, started_slow);
	EXPECT_NE(j.kind, VERDICT_MISALIGNED) << verdict_headline(j, MODE_READ);
	EXPECT_EQ(j.misalignment, 0u);
	EXPECT_LE(j.at_least, 4096u);
	// a drive that pays whole sectors on rows as short is still read exactly
	const drive_case cases[] = {
	    {"8192, 4096 past", {8192, 4096, false, 3, 4}, VERDICT_MISALIGNED, 8192, 4096},
	    {"4096", {4096, 0, false, 3, 4}, VERDICT_HIDDEN, 4096, 0},
	    {"no penalty", {512, 0, false, 3, 4}, VERDICT_NONE, 512, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		judgement k = judge_passes(512, 512, 32768, 524288, c.d, 3, 0.02);
		EXPECT_EQ(k.kind, c.kind) << reason_text(k);
		EXPECT_EQ(k.at_least, c.boundary);
		EXPECT_EQ(k.misalignment, c.misalignment);
	}
}

TEST(Judge, RelativeSpeedsAndClasses)
{
	judgement j = judge_passes(512, 4096, 8192, 262144, {4096, 0, false}, 3, 0);
	ASSERT_EQ(j.rows.size(), 9u);
	const judged_row &slow = j.rows[1];  // 4096 at 512: two sectors instead of one
	EXPECT_EQ(slow.size, 4096u);
	EXPECT_EQ(slow.offset, 512u);
	EXPECT_EQ(slow.cls, ROW_SLOW);
	EXPECT_NEAR(slow.relative.value(), 150.0 / 250.0, 0.01);
	EXPECT_EQ(j.rows[0].cls, ROW_FAST);
	EXPECT_DOUBLE_EQ(j.rows[0].relative.value(), 1);
	EXPECT_EQ(j.rows[8].offset, 4096u);
	EXPECT_EQ(j.rows[8].cls, ROW_FAST);
	EXPECT_EQ(j.noise.value(), 0);
	// without noise between passes, a median is still taken as 2% unsure: a
	// slowdown of three times the error of a difference is slow
	EXPECT_NEAR(j.threshold, 3 * 0.02 * std::sqrt(2.0), 1e-9);
}

TEST(Judge, OutputsSayTheVerdict)
{
	judgement j = judge_passes(512, 512, 4096, 131072, {4096, 0, false}, 3, 0.01);
	verdict_context c{};
	c.device = "/dev/sdz";
	c.mode = MODE_READ;
	c.reported = sectors_of(512, 512);

	findings f = derive_findings(j, c, "test");
	std::string text = verdict_text(f);
	EXPECT_EQ(text.substr(0, text.find('\n')),
	    "verdict: hidden physical sectors of at least 4096 bytes behind 512-byte logical ones");
	EXPECT_NE(text.find("To settle it: sekto -r -l 4k -h 8k -t 128k -o 1m /dev/sdz\n"), std::string::npos);
	EXPECT_NE(text.find("the drive hides its physical sector size"), std::string::npos);

	std::string json = verdict_json(f);
	EXPECT_NE(json.find("\"verdict\": \"hidden\""), std::string::npos);
	EXPECT_NE(json.find("\"granularity\": null"), std::string::npos);
	EXPECT_NE(json.find("\"granularity_at_least\": 4096"), std::string::npos);
	EXPECT_NE(json.find("\"partition_start\": null"), std::string::npos);

	std::string svg = verdict_svg(f);
	EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
	EXPECT_NE(svg.find(verdict_headline(j, c.mode)), std::string::npos);

	// a device name is text, never markup
	c.device = "/dev/<a&b>";
	EXPECT_NE(verdict_svg(derive_findings(j, c, "test")).find("/dev/&lt;a&amp;b&gt;"), std::string::npos);
}

TEST(Judge, AdviceHoldsForEveryAnswerTheSweepAllows)
{
	struct {
		const char *name;
		drive d;
		uint32_t max;
		transfer_mode mode;
		int64_t physical;
		const char *says;
		const char *never;
	} cases[] = {
	    // a none from reads does not clear writes
	    {"none, reads", {512, 0, false}, 8192, MODE_READ, 512,
	        "To clear writes on a disk that holds data, sweep the whole disk with reads written back: "
	        "sekto-verdict -x -- -r -w -s -l 512 -h 8k -t 32k /dev/sdz\n",
	        "is safe"},
	    // synced writes that paid nothing clear them
	    {"none, writes", {512, 0, true}, 8192, MODE_WRITE, 512, "the usual 1 MiB partition alignment suits", "-w"},
	    {"none, tables of unknown mode", {512, 0, false}, 8192, MODE_UNKNOWN, 512,
	        "tables that do not say how they were measured cannot show the physical sector", "the usual 1 MiB"},
	    // the OS reports more than the sweep shows: follow it
	    {"none, 4096 reported", {512, 0, false}, 8192, MODE_WRITE, 4096,
	        "follow the OS's 4096-byte physical sector: align partitions to 4096 bytes", "no cost of alignment"},
	    // a bound: what suits every boundary from it up
	    {"at least 4096", {4096, 0, false}, 4096, MODE_READ, 512,
	        "align partitions on 1 MiB, which suits any boundary from 4096 bytes up to 1 MiB", "align partitions to"},
	    {"exactly 4096", {4096, 0, false}, 8192, MODE_READ, 512,
	        "align partitions to 4096 bytes (the usual 1 MiB alignment does)", "which suits any boundary"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		judgement j = judge_passes(512, 512, c.max, 4 * c.max, c.d, 3, 0.01);
		verdict_context vc{};
		vc.device = "/dev/sdz";
		vc.mode = c.mode;
		vc.synced = true;
		vc.reported = sectors_of(512, c.physical);
		std::string text = verdict_text(derive_findings(j, vc, "test"));
		std::string advice = text.substr(text.find("advice: "));
		advice = advice.substr(0, advice.find("\n\n"));
		EXPECT_NE(advice.find(c.says), std::string::npos) << advice;
		EXPECT_EQ(advice.find(c.never), std::string::npos) << advice;
	}
}

TEST(Findings, TheCheckOfAgreementCatchesADifference)
{
	// one value of the text changed where it states a finding of the JSON
	struct {
		const char *drive;
		size_t context;
		const char *from, *to;
	} edits[] = {
	    {"lower bound", 2, "To settle it: sekto -r -l 4k -h 8k", "To settle it: sekto -r -l 4k -h 16k"},
	    {"noisy", 3, "(sekto-verdict -x -n 6)", "(sekto-verdict -x -n 5)"},
	    {"noisy", 3, " (-w destroys the data at every swept offset)", ""},
	    {"noisy", 3, "-t 256k DRIVE", "-t 256k /dev/sdz"},
	    {"512e, reads", 2, "block size of at least 4096", "block size of at least 512"},
	    {"512e, reads", 2, "\"ATA WDC WD40EFRX-68N\"", "\"ATA WDC WD40EFRX-68X\""},
	    {"512e, reads", 2, "and 4096-byte physical", "and 512-byte physical"},
	    {"512e, reads", 2, "3 passes, noise", "5 passes, noise"},
	    {"512e, reads", 2, "offsets 512, 1024 and 2048, and", "offsets 512, 1024 and 4096, and"},
	    {"512e, reads", 2, "0.73*", "0.73 "},
	    {"partition 3584 past", 4, "starts 3584 bytes past", "starts 3072 bytes past"},
	    {"partition 3584 past", 4, "misaligned by 3072 bytes", "aligned"},
	};
	for (const auto &e : edits) {
		SCOPED_TRACE(std::string(e.drive) + ", context " + std::to_string(e.context) + ": " + e.from);
		auto d = std::find_if(known_drives.begin(), known_drives.end(),
		    [&](const known_drive &k) { return std::string(k.name) == e.drive; });
		ASSERT_NE(d, known_drives.end());
		judgement j = judge_passes(512, d->min, d->max, d->total, d->d, d->passes, d->spread);
		findings f = derive_findings(j, contexts()[e.context], "test");
		std::string text = verdict_text(f), json = verdict_json(f);
		ASSERT_EQ(findings_disagree(text, json), "");
		ASSERT_NE(text.find(e.from), std::string::npos);
		text.replace(text.find(e.from), std::string(e.from).size(), e.to);
		EXPECT_NE(findings_disagree(text, json), "");
	}
}

TEST(Findings, AStartThatHidesTheBoundaryGetsNoAllClear)
{
	// a flat device that starts 1024 bytes into what it lies on: no swept offset lands on 4096
	judgement j = judge_passes(512, 512, 8192, 262144, {512, 0, false}, 3, 0.01);
	ASSERT_EQ(j.kind, VERDICT_NONE);
	findings f = derive_findings(j, contexts()[3], "test");
	EXPECT_FALSE(f.granularity);
	EXPECT_EQ(f.start.unjudged, 4096u);
	EXPECT_EQ(f.advice, ADVICE_SWEEP_DISK);
	std::string json = verdict_json(f), text = verdict_text(f);
	EXPECT_NE(json.find("\"granularity\": null"), std::string::npos);
	EXPECT_NE(json.find("\"granularity_unknown\": \"start_off_boundary\""), std::string::npos);
	EXPECT_NE(text.find("so this does not show the granularity"), std::string::npos);
	EXPECT_EQ(text.find("is the granularity"), std::string::npos);
	// the same device from byte 4096 on is judged, with its writes synced
	verdict_context c = contexts()[3];
	c.reported->partition_start = 4096;
	c.synced = true;
	f = derive_findings(j, c, "test");
	EXPECT_TRUE(f.granularity);
	EXPECT_FALSE(f.start.unjudged);
}

// A loop device over a partition of /dev/sdz, as the system traces it: 4096 bytes into the partition, which
// starts 1024 bytes into the disk; or over a striped array, with that array's layer left unfollowed.
verdict_context layered(bool striped)
{
	verdict_context c = contexts()[1];
	device_stack st;
	c.device = "/dev/loop1";
	c.reported->partition_start = 4096;
	if (striped) {
		st.layers = {{"/dev/loop1", "loop device", "/dev/md0", 4096}};
		st.unfollowed = unfollowed_layer{"/dev/md0", "an md raid5 array", "/dev/sdz"};
	} else {
		st.layers = {{"/dev/loop1", "loop device", "/dev/sdz1", 4096}, {"/dev/sdz1", "partition", "/dev/sdz", 1024}};
		st.bottom = "/dev/sdz";
		st.start = 5120;
	}
	c.stack = st;
	return c;
}

TEST(Findings, TheStartThroughEveryLayerAndAnUnknownOneGetNoAllClear)
{
	judgement flat = judge_passes(512, 512, 8192, 262144, {512, 0, false}, 3, 0.01);
	ASSERT_EQ(flat.kind, VERDICT_NONE);
	const std::string sweep = "sekto-verdict -x -p -- -l 512 -h 8k -t 256k /dev/sdz";

	// 5120 on the disk, 1024 past 4096, which the 4096 into the partition alone would not show
	findings f = derive_findings(flat, layered(false), "test");
	EXPECT_EQ(f.start.byte, 5120);
	EXPECT_EQ(f.start.unjudged, 4096u);
	EXPECT_EQ(f.advice, ADVICE_SWEEP_DISK);
	std::string text = verdict_text(f), json = verdict_json(f);
	EXPECT_NE(text.find("\n/dev/loop1 starts 4096 bytes into /dev/sdz1, which starts 1024 bytes into /dev/sdz: byte 5120 "
	                    "of /dev/sdz. That start is no multiple of 4096 bytes"), std::string::npos) << text;
	EXPECT_NE(text.find("\nTo settle it, sweep the disk it lies on: " + sweep + "\n"), std::string::npos) << text;
	EXPECT_EQ(findings_disagree(text, json), "") << text << json;

	// a striped layer: the start is unknown, and so is the granularity; the disk under it is named
	f = derive_findings(flat, layered(true), "test");
	EXPECT_FALSE(f.start.byte);
	EXPECT_TRUE(f.start.unfollowed_unjudged);
	EXPECT_FALSE(f.granularity);
	EXPECT_EQ(f.advice, ADVICE_SWEEP_DISK);
	text = verdict_text(f);
	json = verdict_json(f);
	EXPECT_NE(text.find("\n/dev/loop1 starts 4096 bytes into /dev/md0, which is an md raid5 array, a layer that "
	                    "sekto-verdict cannot follow down to a disk: where the device starts on its disk is unknown. "
	                    "A sweep of this device alone cannot tell what its start costs.\nTo settle it, sweep the disk "
	                    "under it: " + sweep + "\n"), std::string::npos) << text;
	EXPECT_NE(text.find("advice: where this device starts on its disk is unknown"), std::string::npos) << text;
	EXPECT_EQ(text.find("is the granularity"), std::string::npos) << text;
	EXPECT_NE(json.find("\"granularity_unknown\": \"start_unknown\""), std::string::npos) << json;
	EXPECT_NE(verdict_svg(f).find("no cost in reads at any offset that was tried, but where the device starts on its "
	                              "disk is unknown"), std::string::npos);
	EXPECT_EQ(findings_disagree(text, json), "") << text << json;
	// the agreement check misses neither the layer that cannot be followed nor what it is
	for (const char *cut : {"/dev/md0", "which is an md raid5 array"}) {
		std::string t = text;
		while (t.find(cut) != std::string::npos)
			t.replace(t.find(cut), std::string(cut).size(), "");
		EXPECT_NE(findings_disagree(t, json), "") << cut;
	}

	// a penalty measured shows the boundary whatever the start: the unknown start leaves the granularity known
	judgement hidden = judge_passes(512, 512, 8192, 262144, {4096, 0, false}, 3, 0.01);
	ASSERT_EQ(hidden.kind, VERDICT_HIDDEN);
	f = derive_findings(hidden, layered(true), "test");
	EXPECT_TRUE(f.granularity);
	EXPECT_FALSE(f.start.unfollowed_unjudged);
}

TEST(Text, WrapsProseAtBlanksAndLeavesTablesWhole)
{
	judgement j = judge_passes(512, 512, 8192, 262144, {4096, 0, false}, 3, 0.01);
	std::string text = verdict_text(derive_findings(j, contexts()[2], "test"));
	std::string wrapped = wrap_text(text, 80);
	size_t pos = 0, longest = 0;
	while (pos < wrapped.size()) {
		size_t nl = wrapped.find('\n', pos);
		longest = std::max(longest, nl - pos);
		pos = nl + 1;
	}
	EXPECT_LE(longest, 80u) << wrapped;
	// nothing but line ends took the place of blanks
	std::string back = wrapped;
	std::string flat = text;
	for (char &ch : back)
		ch = ch == '\n' ? ' ' : ch;
	for (char &ch : flat)
		ch = ch == '\n' ? ' ' : ch;
	EXPECT_EQ(back, flat);
	EXPECT_NE(wrapped.find("      4096     1.00"), std::string::npos);
	EXPECT_EQ(wrap_text(text, 1000), text);
}

TEST(Text, Percentages)
{
	EXPECT_EQ(percent(0), "under 1%");
	EXPECT_EQ(percent(0.0049), "under 1%");
	EXPECT_EQ(percent(0.005), "1%");
	EXPECT_EQ(percent(0.47), "47%");
}

TEST(RunMode, TheDefaultSweepCanAnswer)
{
	using args = std::vector<std::string>;
	struct {
		args given;
		int64_t logical, physical;
		args used;
	} cases[] = {
	    // offsets up to 16k pin 4096, 8192 and 16384; 2048 transfers of 512 bytes a row at most
	    {{"/dev/x"}, 512, 512, {"-h", "32k", "-t", "1m", "/dev/x"}},
	    // writes are synced, so that they reach the medium rather than the drive's write cache
	    {{"-w", "/dev/x"}, 512, 16384, {"-s", "-h", "64k", "-t", "2m", "-w", "/dev/x"}},
	    {{"-r", "-w", "-h", "8k", "-t", "64k", "/dev/x"}, 512, 512, {"-s", "-r", "-w", "-h", "8k", "-t", "64k", "/dev/x"}},
	    {{"-s", "-w", "-h", "8k", "-t", "64k", "/dev/x"}, 512, 512, {"-s", "-w", "-h", "8k", "-t", "64k", "/dev/x"}},
	    // 4096-byte sectors: sekto's own default reaches 32k
	    {{"/dev/x"}, 4096, 4096, {"-t", "8m", "/dev/x"}},
	    {{"-l", "64k", "/dev/x"}, 512, 4096, {"-t", "128m", "-l", "64k", "/dev/x"}},
	    // what is given stays; a total given bounds the size added
	    {{"-h", "8k", "/dev/x"}, 512, 512, {"-t", "1m", "-h", "8k", "/dev/x"}},
	    {{"-t", "16k", "/dev/x"}, 512, 512, {"-h", "16k", "-t", "16k", "/dev/x"}},
	    {{"-h", "8k", "-t", "64k", "/dev/x"}, 512, 512, {"-h", "8k", "-t", "64k", "/dev/x"}},
	    // no geometry: 512-byte sectors
	    {{"file"}, -1, -1, {"-h", "32k", "-t", "1m", "file"}},
	    // options that sekto refuses are left for sekto to refuse
	    {{"-l", "3", "/dev/x"}, 512, 512, {"-l", "3", "/dev/x"}},
	    {{"-q", "/dev/x"}, 512, 512, {"-q", "/dev/x"}},
	};
	for (const auto &c : cases) {
		reported_geometry g;
		if (c.logical > 0)
			g = sectors_of(c.logical, c.physical);
		EXPECT_EQ(sweep_options(c.given, g), c.used) << c.given.front();
	}
	EXPECT_EQ(mode_of_options({"-r", "-w", "/dev/x"}), MODE_READWRITE);
	EXPECT_EQ(mode_of_options({"/dev/x"}), MODE_READ);
	EXPECT_EQ(with_total({"-s", "-h", "32k", "-t", "1m", "-w", "/dev/x"}, 262144),
	    (args{"-s", "-h", "32k", "-t", "256k", "-w", "/dev/x"}));
}

// A short sweep of -l 512 -h 32k -t 32k whose rows of each size took the seconds that row_seconds gives.
std::vector<table_row> probe_rows(const std::function<double(uint64_t size, uint64_t offset)> &row_seconds)
{
	std::vector<table_row> rows;
	for (const sweep_row &r : sweep_rows(512, 512, 32768, 32768)) {
		double seconds = row_seconds(r.size, r.offset);
		// as sekto gives them: whole milliseconds, and whole transfers a second
		uint64_t tps = seconds > 0 ? static_cast<uint64_t>(static_cast<double>(r.count) / seconds) : 0;
		rows.push_back({static_cast<uint32_t>(r.count), r.size, r.offset, r.step, static_cast<uint64_t>(seconds * 1000), tps, 0});
	}
	return rows;
}

TEST(RunMode, EachSizeIsSizedFromWhatItsTransfersCost)
{
	using segments = std::vector<sweep_segment>;
	auto each = [](double seconds) { return [seconds](uint64_t, uint64_t) { return seconds; }; };
	struct {
		const char *name;
		std::function<double(uint64_t, uint64_t)> row_seconds;
		segments want;
	} cases[] = {
	    // 300 µs a sector: every row of the short sweep takes 19.2 ms, so 64k keeps each row above 30 ms, but
	    // larger sizes keep 8 transfers a row
	    {"flat, 300 µs a sector", each(0.0192), {{512, 8192, 65536}, {16384, 16384, 131072}, {32768, 32768, 262144}}},
	    // rows that take 30 ms at the default are not halved to below it
	    {"rows at the floor", each(0.03 * 32768 / 1048576), {{512, 32768, 1048576}}},
	    {"rows just above it", each(0.0601 * 32768 / 1048576), {{512, 32768, 524288}}},
	    // a slow drive: every size at 8 transfers a row, and a pass over 60 s can be halved no further
	    {"slow", each(0.3),
	        {{512, 512, 4096}, {1024, 1024, 8192}, {2048, 2048, 16384}, {4096, 4096, 32768}, {8192, 8192, 65536},
	            {16384, 16384, 131072}, {32768, 32768, 262144}}},
	    {"slower than the pass allows", each(1.0),
	        {{512, 512, 4096}, {1024, 1024, 8192}, {2048, 2048, 16384}, {4096, 4096, 32768}, {8192, 8192, 65536},
	            {16384, 16384, 131072}, {32768, 32768, 262144}}},
	    // a transfer of 32k that takes 2 s has a speed of 0 a second: its time is its milliseconds
	    {"a transfer over a second", each(2.0),
	        {{512, 512, 4096}, {1024, 1024, 8192}, {2048, 2048, 16384}, {4096, 4096, 32768}, {8192, 8192, 65536},
	            {16384, 16384, 131072}, {32768, 32768, 262144}}},
	    // a size whose offset-0 row is short keeps its total until the pass outruns 60 s: then it is halved
	    {"one size outruns the pass",
	        [](uint64_t size, uint64_t offset) { return size < 32768 ? 0.0192 : offset == 0 ? 0.001 : 0.4; },
	        {{512, 8192, 65536}, {16384, 16384, 131072}, {32768, 32768, 524288}}},
	    // sizes whose first row is short go on in the run of 512 at 1m, and that run is held to 60 s too: halved
	    // to 256k, 8 transfers of 32k, though a pass then takes 62 s
	    {"a run that sizes joined outruns the pass",
	        [](uint64_t size, uint64_t offset) { return size == 512 ? 0.01 : offset == 0 ? 0.0005 : 0.3; },
	        {{512, 32768, 262144}}},
	    // 40 µs a 4096-byte sector: 512 is halved to 512k, and the first row of 1k at 1m takes 41 ms, enough to bear
	    // the start of a run of its own
	    {"fast, 4096-byte sectors",
	        [](uint64_t size, uint64_t offset) {
		        return 32768.0 / static_cast<double>(size) * static_cast<double>((offset + size + 4095) / 4096 - offset / 4096) *
		            40e-6;
	        },
	        {{512, 512, 524288}, {1024, 32768, 1048576}}},
	    // sizes whose first row would take less than 30 ms even at the default go on in the run before them
	    {"short first rows", [](uint64_t size, uint64_t) { return size == 512 ? 0.01 : 0.0005; }, {{512, 32768, 1048576}}},
	    // rows too fast to time, as a speed of 0 has them: the default, which no figure can shorten
	    {"untimed", each(0), {{512, 32768, 1048576}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		segments got = sized_segments(1048576, probe_rows(c.row_seconds), 32768);
		ASSERT_EQ(got.size(), c.want.size());
		for (size_t i = 0; i < got.size(); i++) {
			EXPECT_EQ(got[i].minsize, c.want[i].minsize) << i;
			EXPECT_EQ(got[i].maxsize, c.want[i].maxsize) << i;
			EXPECT_EQ(got[i].total, c.want[i].total) << i;
		}
	}
	EXPECT_EQ(with_segment({"-h", "32k", "-r", "/dev/x"}, {8192, 16384, 131072}),
	    (std::vector<std::string>{"-h", "32k", "-r", "-l", "8k", "-h", "16k", "-t", "128k", "/dev/x"}));
	EXPECT_EQ(without_total({"-h", "32k", "-t", "1m", "/dev/x"}), (std::vector<std::string>{"-h", "32k", "/dev/x"}));
}

}  // namespace
