// When run mode's passes converge on the answer: the pure decision that run mode's loop asks after each pass.
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "context.h"
#include "convergence.h"
#include "findings.h"
#include "judge.h"
#include "known_drives.h"
#include "reasons.h"
#include "render.h"
#include "sweep.h"
#include "table.h"

namespace {

// Passes of a sweep from 512 to 8192 in which every row runs at speed
// transfers a second, or 0.6 of it where a 4096-byte physical sector makes it
// cross one, give or take 1%; slow(i, k) scales row i in pass k.
judgement judged(bool penalised, int passes, double (*slow)(size_t, int), double speed = 1000)
{
	std::vector<merged_row> rows;
	for (const sweep_row &r : sweep_rows(512, 512, 8192, 32768)) {
		bool crosses = penalised && r.size >= 4096 && r.offset % 4096 != 0;
		rows.emplace_back();
		rows.back().size = r.size;
		rows.back().offset = r.offset;
		rows.back().count = r.count;
		for (int k = 0; k < passes; k++) {
			double jitter = 1 + 0.01 * static_cast<double>((rows.size() * 7 + static_cast<size_t>(k) * 3) % 5) / 4;
			rows.back().tps.push_back(static_cast<uint64_t>((crosses ? 0.6 : 1) * speed * jitter * slow(rows.size() - 1, k)));
		}
	}
	sweep_shape shape;
	shape.blocksize = 512;
	shape.minsize = 512;
	shape.maxsize = 8192;
	shape.total = 32768;
	return judge(rows, shape, passes);
}

double unhurt(size_t, int)
{
	return 1;
}

// Row 4, 2048 at 512, runs at half speed in the first two passes.
double row_4_in_two(size_t i, int k)
{
	return i == 4 && k < 2 ? 0.5 : 1;
}

// Row 0, 512 at 0, alone in its size and so compared with nothing, runs at half speed in the first two passes.
double row_0_in_two(size_t i, int k)
{
	return i == 0 && k < 2 ? 0.5 : 1;
}

// Row 5, 2048 at 1024, runs at half speed in every pass: the one row that a
// start 1536 bytes past a 4096-byte boundary slows.
double row_5(size_t i, int)
{
	return i == 5 ? 0.5 : 1;
}

// Row 5 as above in the first pass, and at a quarter speed in every other, as other work slows it.
double row_5_disturbed(size_t i, int k)
{
	return i == 5 ? (k == 0 ? 0.5 : 0.25) : 1;
}

// Other work slows every row by 8% in every pass, too little to disturb one,
// but spares the rows of 4096 at 0 and of 8192 at 0 and 4096 (rows 6, 10 and
// 14) in the first; a fourth and a fifth, where there are, it spares whole.
double spared_in_one(size_t i, int k)
{
	return k >= 3 || (k == 0 && (i == 6 || i == 10 || i == 14)) ? 1 : 0.92;
}

TEST(Convergence, WhatKeepsRunModeGoing)
{
	struct {
		const char *name;
		bool penalised;
		int passes;
		double (*slow)(size_t, int);
		convergence_kind kind;
		std::optional<size_t> row;
	} cases[] = {
	    {"three clean passes", false, 3, unhurt, CONVERGED, std::nullopt},
	    {"three clean passes, penalised", true, 3, unhurt, CONVERGED, std::nullopt},
	    {"two passes", false, 2, unhurt, OPEN_FEW_PASSES, std::nullopt},
	    {"one pass", true, 1, unhurt, OPEN_FEW_PASSES, std::nullopt},
	    // judged by its one fast pass the row is at full speed, and without it slow
	    {"a row slowed in two passes of three", false, 3, row_4_in_two, OPEN_DISTURBED, 4},
	    {"a fourth pass confirms its speed", false, 4, row_4_in_two, CONVERGED, std::nullopt},
	    // judged by their one spared pass three rows make "hidden 4096", which without it is gone
	    {"rows spared in one pass of three", false, 3, spared_in_one, OPEN_DISTURBED, 6},
	    {"a fourth and a fifth pass spared whole", false, 5, spared_in_one, CONVERGED, std::nullopt},
	    // a row compared with nothing changes nothing, whatever its passes
	    {"a row compared with nothing", true, 3, row_0_in_two, CONVERGED, std::nullopt},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		judgement j = judged(c.penalised, c.passes, c.slow);
		convergence s = convergence_of(j);
		EXPECT_EQ(s.kind, c.kind) << convergence_text(j, s);
		EXPECT_EQ(s.row, c.row);
		EXPECT_EQ(convergence_text(j, s).empty(), c.kind == CONVERGED);
		if (c.kind == CONVERGED && c.passes >= 3) {
			EXPECT_EQ(j.kind, c.penalised ? VERDICT_HIDDEN : VERDICT_NONE) << reason_text(j);
		}
	}
	judgement j = judged(false, 3, row_4_in_two);
	EXPECT_EQ(convergence_text(j, convergence_of(j)), "the row of size 2048 at offset 512 is disturbed: 2 of its 3 passes ran up to 50% "
	                            "slower than its fastest, which no other pass confirms");
	EXPECT_EQ(j.disturbed, 1u);
	EXPECT_TRUE(j.rows[4].disturbed);
	EXPECT_EQ(j.rows[4].fast_passes, 1);
	// rows of a millisecond or two, one of them 5% slower in two passes of three: judged again without its
	// fastest pass, the rows keep their transfers, and so the penalty that they show
	j = judged(true, 3, [](size_t i, int k) { return i == 4 && k < 2 ? 0.95 : 1; }, 40000);
	EXPECT_EQ(j.kind, VERDICT_HIDDEN) << reason_text(j);
	EXPECT_EQ(convergence_of(j).kind, CONVERGED) << convergence_text(j, convergence_of(j));
	// the spared rows are no disturbed ones, and the reason says so
	j = judged(false, 3, spared_in_one);
	EXPECT_EQ(j.disturbed, 0u);
	EXPECT_EQ(convergence_text(j, convergence_of(j)), "the row of size 4096 at offset 0 rests on one pass: 2 of its 3 "
	                                                  "passes ran up to 9% slower than its fastest, which no other pass confirms");
}

TEST(Convergence, AnInconclusiveVerdictConvergesWhereMorePassesCannotHelp)
{
	// the answer rests on one row: more passes would show whether other work slowed it
	judgement j = judged(false, 3, row_5);
	ASSERT_EQ(j.kind, VERDICT_INCONCLUSIVE);
	EXPECT_EQ(j.why, REASON_ONE_ROW);
	EXPECT_EQ(j.deciding_row, 5u);
	convergence s = convergence_of(j);
	EXPECT_EQ(s.kind, OPEN_VERDICT);
	EXPECT_EQ(s.row, 5u);
	EXPECT_EQ(convergence_text(j, s), reason_text(j));
	// slow in every one of five passes, it stays so
	j = judged(false, 5, row_5);
	ASSERT_EQ(j.why, REASON_ONE_ROW);
	EXPECT_EQ(convergence_of(j).kind, CONVERGED);
	// but not where other work slowed it far more in all passes but its fastest: it may have slowed that one too
	for (int passes : {5, 8}) {
		j = judged(false, passes, row_5_disturbed);
		ASSERT_EQ(j.why, REASON_ONE_ROW);
		EXPECT_TRUE(j.rows[5].disturbed);
		EXPECT_EQ(convergence_of(j).kind, OPEN_VERDICT);
	}
}

TEST(Convergence, AnAnswerLeftUnconvergedIsInconclusive)
{
	judgement j = judged(false, 3, row_4_in_two);
	ASSERT_EQ(j.kind, VERDICT_NONE);
	leave_unconverged(j, convergence_of(j));
	EXPECT_EQ(j.kind, VERDICT_INCONCLUSIVE);
	EXPECT_EQ(j.why, REASON_UNCONVERGED);
	EXPECT_EQ(j.deciding_row, 4u);
	EXPECT_TRUE(j.more_data_helps);
	judgement before = judged(false, 3, row_4_in_two);
	EXPECT_EQ(reason_text(j), convergence_text(before, convergence_of(before)));

	// a converged answer, and one inconclusive for its own reason, stay as they are
	judgement k = judged(true, 3, unhurt);
	leave_unconverged(k, convergence_of(k));
	EXPECT_EQ(k.kind, VERDICT_HIDDEN);
	judgement one = judged(false, 2, row_5);
	ASSERT_EQ(one.why, REASON_ONE_ROW);
	leave_unconverged(one, convergence_of(one));
	EXPECT_EQ(one.why, REASON_ONE_ROW);
}

TEST(ReadCache, ReadsThatACacheServedAgainMakeNoAllClear)
{
	// the first row read at 3000 a second, then again at the speeds given
	struct {
		double again;
		bool served;
	} probes[] = {{3000, false}, {4400, false}, {4500, true}, {45000, true}};
	for (const auto &p : probes) {
		SCOPED_TRACE(p.again);
		reread_probe probe;
		probe.size = 512;
		probe.span = 260608;
		probe.first_tps = 3000;
		probe.again_tps = p.again;
		EXPECT_EQ(served_from_cache(probe), p.served);
		judgement none = judged(false, 3, unhurt), hidden = judged(true, 3, unhurt), open = judged(false, 3, row_5);
		ASSERT_EQ(none.kind, VERDICT_NONE);
		ASSERT_EQ(open.why, REASON_ONE_ROW);
		leave_to_cache(none, probe);
		leave_to_cache(hidden, probe);
		leave_to_cache(open, probe);
		// rows that a cache served say nothing of the medium, whatever else kept them open
		EXPECT_EQ(open.why, p.served ? REASON_READ_CACHE : REASON_ONE_ROW);
		// a penalty that the rows pay is the medium's: a cache that served them would have shown none
		EXPECT_EQ(hidden.kind, VERDICT_HIDDEN);
		if (!p.served) {
			EXPECT_EQ(none.kind, VERDICT_NONE);
			continue;
		}
		EXPECT_EQ(none.kind, VERDICT_INCONCLUSIVE);
		EXPECT_EQ(none.why, REASON_READ_CACHE);
		EXPECT_FALSE(none.more_data_helps);
		EXPECT_NE(reason_text(none).find("read again at once, ran " + std::string(p.again == 4500 ? "1.5" : "15.0") +
		              " times as fast as the first time: the drive serves reads again from a read cache that holds "
		              "at least the 260608 bytes that a row spans"),
		    std::string::npos)
		    << reason_text(none);
		// what measures past it: reads written back over the whole disk, synced
		verdict_context c{};
		c.device = "/dev/sdz1";
		c.origin.disk = "/dev/sdz";
		c.mode = MODE_READ;
		findings f = derive_findings(none, c, "test");
		EXPECT_EQ(f.settle, SETTLE_PAST_CACHE);
		std::vector<std::string> want = {"sekto-verdict", "-x", "--", "-r", "-w", "-s", "-l", "512", "-h", "8k", "-t",
		    "32k", "/dev/sdz"};
		EXPECT_EQ(f.settle_command, want);
		EXPECT_NE(verdict_text(f).find("To measure past the cache, sweep the whole disk with reads written back"),
		    std::string::npos);
	}
}

TEST(ReadCache, RowsThatACacheHeldInOnePassLeaveTheVerdictOpen)
{
	// the passes of rows 6 (4096 at 0) and 10 (8192 at 0); every other row runs at 1000 a second in each
	struct {
		std::vector<uint64_t> row_6, row_10;
		std::vector<std::pair<size_t, size_t>> three_times;  // rows that ran 3 times as fast in the pass given
		std::vector<size_t> held;
		const char *text;  // the start of the reason, where held
	} cases[] = {
	    {{2000, 1000, 1000}, {2000, 1000, 1000}, {}, {6, 10},
	        "the row of size 4096 at offset 0 ran 2.0 times as fast in one pass as in any other, as 1 other row ran at "
	        "least 2.0 times as fast in the same pass: most likely the drive's read cache held"},
	    {{1990, 1000, 1000}, {2000, 1000, 1000}, {}, {}, nullptr},
	    // one row alone can stand out of a pass's first moments, which other work slows
	    {{3000, 1000, 1000}, {1000, 1000, 1000}, {}, {}, nullptr},
	    // two passes cannot tell one that ran alone from one that ran slow
	    {{3000, 1000}, {3000, 1000}, {}, {}, nullptr},
	    {{3000, 3000, 1000}, {3000, 1000, 1000}, {}, {}, nullptr},
	    // other work spared each in a pass of its own
	    {{1000, 3000, 1000, 1000, 1000}, {1000, 1000, 12000, 1000, 1000}, {}, {}, nullptr},
	    {{1000, 3000, 1000, 1000, 1000}, {1000, 12000, 1000, 1000, 1000}, {}, {10, 6},
	        "the row of size 8192 at offset 0 ran 12.0 times as fast in one pass as in any other, as 1 other row ran at "
	        "least 2.0 times as fast in the same pass: most likely the drive's read cache held their bytes in that "
	        "pass, as an earlier run's reads can leave a place in it, and no later pass can outrun a cache"},
	    // rows 2 and 3 (1024 at 512, 2048 at 0) far faster in pass 4 too: the pass of the widest gap is named, with its
	    // rows alone
	    {{1000, 3000, 1000, 1000, 1000}, {1000, 12000, 1000, 1000, 1000}, {{2, 4}, {3, 4}}, {10, 6},
	        "the row of size 8192 at offset 0 ran 12.0 times as fast in one pass as in any other, as 1 other row"},
	    {{1000, 2500, 1000, 1000, 1000}, {1000, 2500, 1000, 1000, 1000}, {{2, 3}, {3, 3}, {4, 3}}, {2, 3, 4},
	        "the row of size 1024 at offset 512 ran 3.0 times as fast in one pass as in any other, as 2 other rows"},
	};
	for (size_t k = 0; k < std::size(cases); k++) {
		const auto &c = cases[k];
		SCOPED_TRACE(k);
		judgement j = judged(false, static_cast<int>(c.row_6.size()), unhurt);
		for (judged_row &r : j.rows)
			r.tps.assign(c.row_6.size(), 1000);
		j.rows[6].tps = c.row_6;
		j.rows[10].tps = c.row_10;
		for (auto [row, pass] : c.three_times)
			j.rows[row].tps[pass] = 3000;
		EXPECT_EQ(rows_once_far_faster(j), c.held);
		leave_to_held_cache(j);
		if (c.held.empty()) {
			EXPECT_EQ(j.kind, VERDICT_NONE);
			continue;
		}
		EXPECT_EQ(j.kind, VERDICT_INCONCLUSIVE);
		EXPECT_EQ(j.why, REASON_CACHE_HELD);
		EXPECT_EQ(j.deciding_row, c.held.front());
		EXPECT_FALSE(j.more_data_helps);
		EXPECT_EQ(reason_text(j).rfind(c.text, 0), 0u) << reason_text(j);
		// another run reads other places, which an earlier run's reads most likely left out of the cache
		verdict_context v{};
		v.device = "/dev/sdz";
		v.mode = MODE_READ;
		v.sekto_args = {"-h", "8k", "-t", "32k", "/dev/sdz"};
		findings f = derive_findings(j, v, "test");
		EXPECT_EQ(f.settle, SETTLE_AGAIN);
		std::vector<std::string> want = {"sekto-verdict", "-x", "--", "-h", "8k", "-t", "32k", "/dev/sdz"};
		EXPECT_EQ(f.settle_command, want);
	}
}

}  // namespace
