#include <gtest/gtest.h>

#include "context.h"
#include "findings.h"
#include "known_drives.h"
#include "places.h"
#include "run.h"

namespace {

const uint64_t MiB = 1048576, GiB = 1073741824;

TEST(Places, RegionWithinTheDeviceAndItsFirst64GiBPastTheStart)
{
	struct {
		uint64_t low, size, maxsize, draw;
		bool some;
		uint64_t room, spacing, first;
	} cases[] = {
	    {0, 8 * GiB, 32768, 0, true, 8 * GiB, MiB, 0},
	    {0, 8 * GiB, 32768, 5, true, 8 * GiB, MiB, 5 * MiB},
	    // the draw wraps around the region's places
	    {0, 8 * GiB, 32768, 8192 + 3, true, 8 * GiB, MiB, 3 * MiB},
	    // no further than 64 GiB, and whole places only
	    {0, 100 * GiB + 512, 32768, 0, true, 64 * GiB, MiB, 0},
	    {0, 64 * MiB + 512, 32768, 0, true, 64 * MiB, MiB, 0},
	    // from -o's byte on, on its side of the spacing
	    {3584, 8 * GiB, 32768, 2, true, 8 * GiB - MiB, MiB, 3584 + 2 * MiB},
	    {2 * GiB, 8 * GiB, 1 * MiB, 1, true, 6 * GiB, 4 * MiB, 2 * GiB + 4 * MiB},
	    // too small for one place, or starting past its end
	    {0, MiB - 512, 32768, 0, false, 0, 0, 0},
	    {8 * GiB, 8 * GiB, 32768, 0, false, 0, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.low << " " << c.size << " " << c.maxsize << " " << c.draw);
		std::optional<place_cursor> p = start_places(c.low, c.size, c.maxsize, c.draw);
		ASSERT_EQ(p.has_value(), c.some);
		if (!p)
			continue;
		EXPECT_EQ(p->room, c.room);
		EXPECT_EQ(p->spacing, c.spacing);
		EXPECT_EQ(p->next, c.first);
		EXPECT_EQ(p->fresh, c.room);
		EXPECT_FALSE(p->reused);
	}
}

TEST(Places, OneAfterAnotherAroundTheRegionThenTheOldestAgain)
{
	// ten places of 1 MiB, the first drawn at the eighth
	place_cursor c = start_places(0, 10 * MiB, 32768, 7).value();
	EXPECT_TRUE(place_fits(c, 10 * MiB));
	EXPECT_FALSE(place_fits(c, 10 * MiB + 1));
	EXPECT_EQ(take_place(c, 1), 7 * MiB);
	EXPECT_EQ(take_place(c, MiB + 1), 8 * MiB);
	// nothing fits past the region's end: from its start on
	EXPECT_EQ(take_place(c, 2 * MiB), 0u);
	EXPECT_EQ(take_place(c, 3 * MiB), 2 * MiB);
	EXPECT_FALSE(c.reused);
	// the tail it passed over is no longer counted fresh; what is left is 5 and 6
	EXPECT_EQ(c.fresh, 2 * MiB);
	EXPECT_EQ(take_place(c, 2 * MiB), 5 * MiB);
	EXPECT_FALSE(c.reused);
	// every byte has been read: the place read longest ago comes next
	EXPECT_EQ(take_place(c, MiB), 7 * MiB);
	EXPECT_TRUE(c.reused);
	EXPECT_EQ(take_place(c, MiB), 8 * MiB);
	EXPECT_TRUE(c.reused);
}

TEST(Places, PassesReadFreshOnlyWithPlacesAndNoneReadAgain)
{
	run_outcome r;
	EXPECT_FALSE(passes_read_fresh(r));
	r.places = pass_places{};
	EXPECT_FALSE(passes_read_fresh(r));
	r.places->starts = {5 * GiB, 5 * GiB + 29 * MiB};
	EXPECT_TRUE(passes_read_fresh(r));
	r.places->reused = true;
	EXPECT_FALSE(passes_read_fresh(r));
}

TEST(Places, SektoOptionsGainOneAfterTheOthers)
{
	struct {
		std::vector<std::string> args;
		std::vector<std::string> want;
	} cases[] = {
	    {{"-l", "512", "/dev/x"}, {"-l", "512", "-o", "5g", "/dev/x"}},
	    {{"-o", "1m", "-r", "/dev/x"}, {"-o", "1m", "-r", "-o", "5g", "/dev/x"}},
	    {{"-r", "--", "/dev/x"}, {"-r", "-o", "5g", "--", "/dev/x"}},
	    {{"/dev/x"}, {"-o", "5g", "/dev/x"}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(with_place(c.args, 5 * GiB), c.want);
	// -t is put in place of the first, or added where there is none
	EXPECT_EQ(with_total({"-t", "1m", "/dev/x"}, 262144), (std::vector<std::string>{"-t", "256k", "/dev/x"}));
	EXPECT_EQ(with_total({"-r", "/dev/x"}, 262144), (std::vector<std::string>{"-r", "-t", "256k", "/dev/x"}));
}

TEST(Places, LaidOutLengthIsTheRowsOneAfterAnother)
{
	// 512 to 1024 bytes of 8 KiB each on 512-byte sectors: rows at 0, 1 MiB and 2 MiB + 512
	EXPECT_EQ(laid_out_length({"-l", "512", "-h", "1k", "-t", "8k", "/dev/x"}, 512), 2 * MiB + 512 + 7 * 4096 + 1024);
	// sekto's defaults for the sizes not given
	EXPECT_EQ(laid_out_length({"-h", "4k", "-t", "8k", "/dev/x"}, 4096), 4096u + 4 * 4096);
	// sizes that sekto refuses lay out nothing
	EXPECT_EQ(laid_out_length({"-l", "512", "-h", "1k", "-t", "512", "/dev/x"}, 512), std::nullopt);
	EXPECT_EQ(laid_out_length({"-l", "512", "/dev/x"}, 4096), std::nullopt);
}

TEST(Places, ABareSektoThatSettlesReadsPastWhatWasRead)
{
	// 4096 at least, from 512 to 4096 of 128k each: settled by 4k to 8k, whose nine rows lay out 8.5 MiB
	judgement j = judge_passes(512, 512, 4096, 131072, {4096, 0, false}, 3, 0.01);
	const std::string sweep = "sekto -r -l 4k -h 8k -t 128k";
	pass_places fresh, reused, unplaced;
	fresh.starts = {5 * GiB, 5 * GiB + 10 * MiB};
	fresh.next = 5 * GiB + 20 * MiB;
	reused.starts = {0, 0};
	reused.reused = true;
	unplaced.needed = 10 * MiB;
	unplaced.room = MiB;
	struct {
		const char *name;
		std::optional<pass_places> places;
		std::optional<int64_t> size;
		const char *place;
	} cases[] = {
	    // a table read from byte 0 read up to half a MiB
	    {"tables", std::nullopt, std::nullopt, " -o 1m"},
	    {"tables, on a disk that holds the sweep there", std::nullopt, 10 * MiB, " -o 1m"},
	    {"tables, on a disk that does not", std::nullopt, 9 * MiB, ""},
	    {"run mode's next fresh place", fresh, 8 * GiB, " -o 5140m"},
	    {"passes that read places again", reused, 8 * GiB, ""},
	    {"passes from byte 0", unplaced, MiB, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		verdict_context v{};
		v.device = "/dev/sdz";
		v.mode = MODE_READ;
		v.run.places = c.places;
		if (c.size) {
			reported_geometry g;
			g.logical = 512;
			g.physical = 512;
			g.size = c.size;
			v.reported = g;
		}
		findings f = derive_findings(j, v, "test");
		ASSERT_EQ(f.settle, SETTLE_BOUND);
		EXPECT_EQ(joined_words(f.settle_command), sweep + c.place + " /dev/sdz");
	}
}

}  // namespace
