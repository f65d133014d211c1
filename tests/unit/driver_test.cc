/*
 * Checks the driver's pure helpers against tables of cases: the open flags chosen from the read,
 * write and sync settings and the file type, the size defaults and ordered checks of
 * resolve_sizes, the messages and exit statuses of check_sizes and usage, and the rows and places
 * of the sweep plan. Each table test builds a fresh run_settings per case through sizes and
 * compares every field it cares about. The death tests run check and usage in a child process,
 * since both write the global settings or exit.
 */
#include <sys/stat.h>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "sekto.h"

namespace {

// Only the four size fields are set; the flags, device and place stay zero, so each sweep below
// starts at place 0 unless a test sets it.
run_settings sizes(uint32_t blocksize, uint32_t minsize, uint32_t maxsize, uint32_t total)
{
	run_settings s{};
	s.blocksize = blocksize;
	s.minsize = minsize;
	s.maxsize = maxsize;
	s.total = total;
	return s;
}

TEST(OpenFlags, DependOnWriteSyncAndFileType)
{
#ifdef __linux__
	// Off Linux no O_EXCL is expected, so the block device write rows there want plain O_RDWR.
	const int excl = O_EXCL;
#else
	const int excl = 0;
#endif
	struct {
		int do_read, do_write, sync_io;
		mode_t mode;
		int flags;
	} cases[] = {
	    {0, 0, 0, S_IFREG, O_RDONLY},
	    {1, 0, 0, S_IFREG, O_RDONLY},
	    {0, 0, 1, S_IFREG, O_RDONLY | O_SYNC},
	    {0, 1, 0, S_IFREG, O_RDWR},
	    {1, 1, 0, S_IFREG, O_RDWR},
	    {1, 1, 1, S_IFREG, O_RDWR | O_SYNC},
	    // reading a block device in use stays possible; writing one claims it
	    {1, 0, 0, S_IFBLK, O_RDONLY},
	    {0, 0, 1, S_IFBLK, O_RDONLY | O_SYNC},
	    {0, 1, 0, S_IFBLK, O_RDWR | excl},
	    {1, 1, 1, S_IFBLK, O_RDWR | O_SYNC | excl},
	    {0, 1, 0, S_IFCHR, O_RDWR},
	    // a path that could not be looked up
	    {0, 1, 0, 0, O_RDWR},
	};
	for (const auto &c : cases) {
		run_settings s{};
		s.do_read = c.do_read;
		s.do_write = c.do_write;
		s.sync_io = c.sync_io;
		// On failure this prints the three flags run together and the mode in octal, so S_IFBLK
		// and S_IFCHR can be told apart.
		EXPECT_EQ(open_flags(s, c.mode), c.flags) << c.do_read << c.do_write << c.sync_io << " " << std::oct << c.mode;
	}
}

TEST(SettleSizes, DefaultsAndChecksInOrder)
{
	struct {
		uint32_t blocksize, minsize, maxsize, total;
		size_fault fault;
		uint32_t want_min, want_max, want_total;
	} cases[] = {
	    // defaults for 512- and 4096-byte sectors
	    {512, 0, 0, 0, SIZES_OK, 512, 4096, 134217728},
	    {4096, 0, 0, 0, SIZES_OK, 4096, 32768, 134217728},
	    // a sector that is not a power of two passes the first two checks only
	    {520, 0, 0, 0, BAD_TOTAL, 520, 4160, 134217728},
	    // a zero sector size stops before anything is derived
	    {0, 0, 0, 0, BAD_BLOCKSIZE, 0, 0, 0},
	    {4096, 512, 0, 0, BAD_MINSIZE, 512, 0, 0},
	    {512, 4096, 2048, 0, BAD_MAXSIZE, 4096, 2048, 0},
	    {512, 0, 0, 2048, BAD_TOTAL, 512, 4096, 2048},
	    {512, 0, 0, 4096, SIZES_OK, 512, 4096, 4096},
	    {512, 2048, 2048, 0, SIZES_OK, 2048, 2048, 134217728},
	    // only the first failing check counts, even when the later ones would fail too
	    {4096, 512, 256, 1024, BAD_MINSIZE, 512, 256, 1024},
	    {512, 4096, 2048, 1024, BAD_MAXSIZE, 4096, 2048, 1024},
	    // 8 x minsize exact up to 2^28; from 2^29 on the default is 2^31
	    {512, 268435456, 0, 0, BAD_TOTAL, 268435456, 2147483648u, 134217728},
	    {512, 536870912, 0, 0, BAD_TOTAL, 536870912, 2147483648u, 134217728},
	    {512, 536870912, 0, 2147483648u, SIZES_OK, 536870912, 2147483648u, 2147483648u},
	    {512, 2147483648u, 0, 2147483648u, SIZES_OK, 2147483648u, 2147483648u, 2147483648u},
	};
	for (const auto &c : cases) {
		run_settings s = sizes(c.blocksize, c.minsize, c.maxsize, c.total);
		SCOPED_TRACE(testing::Message() << c.blocksize << " " << c.minsize << " " << c.maxsize << " "
		                                << c.total);
		// resolve_sizes fills defaults into s in place and returns the first fault, so the fields
		// are checked even when it fails: with a 520-byte sector, minsize defaults to 520, maxsize
		// to 8 x 520 = 4160, and total 134217728 is no multiple of 4160, giving BAD_TOTAL.
		EXPECT_EQ(resolve_sizes(s), c.fault);
		EXPECT_EQ(s.minsize, c.want_min);
		EXPECT_EQ(s.maxsize, c.want_max);
		EXPECT_EQ(s.total, c.want_total);
	}
}

// Runs inside EXPECT_EXIT: it overwrites the global settings, and exit(0) after check_sizes makes
// a pass show as status 0 with nothing on stderr. The device name appears only in the sector size
// message.
void check(uint32_t blocksize, uint32_t minsize, uint32_t maxsize, uint32_t total)
{
	settings = sizes(blocksize, minsize, maxsize, total);
	settings.device = "/dev/da0";
	check_sizes();
	exit(0);
}

TEST(CheckSizesDeathTest, MessagesAndStatus)
{
	// Size faults exit with 64; a zero sector size exits with 71 and names the device and the
	// ioctl.
	EXPECT_EXIT(check(4096, 512, 0, 0), testing::ExitedWithCode(64),
	    ": minsize \\(512\\) is not a multiple of block size \\(4096\\)\n$");
	EXPECT_EXIT(check(512, 4096, 2048, 0), testing::ExitedWithCode(64),
	    ": maxsize \\(2048\\) is not a multiple of minsize \\(4096\\)\n$");
	EXPECT_EXIT(check(520, 0, 0, 0), testing::ExitedWithCode(64),
	    ": total \\(134217728\\) is not a multiple of maxsize \\(4160\\)\n$");
	EXPECT_EXIT(check(0, 0, 0, 0), testing::ExitedWithCode(71),
	    ": ioctl\\(/dev/da0, DIOCGSECTORSIZE\\): invalid sector size 0\n$");
	EXPECT_EXIT(check(512, 0, 0, 0), testing::ExitedWithCode(0), "^$");
}

TEST(UsageDeathTest, FixedLineAndStatusOne)
{
	EXPECT_EXIT(usage(), testing::ExitedWithCode(1),
	    "^usage: sekto \\[-rsw\\] \\[-l minsize\\] \\[-h maxsize\\] \\[-t total\\] device\n$");
}

// One transfer size of the plan: its offsets in the order the rows come, and the count shared by
// all of them.
struct group {
	uint64_t size;
	std::vector<uint64_t> offsets;
	uint32_t count;
};

// Expands the groups into the rows the plan must give: step is always 4 x size, only the first
// offset of a group opens it, and place is 0 because these settings leave it zero.
void expect_plan(const run_settings &s, const std::vector<group> &groups)
{
	std::vector<sweep_row> want;
	for (const group &g : groups)
		for (size_t i = 0; i < g.offsets.size(); i++)
			want.push_back({g.size, g.offsets[i], 4 * g.size, g.count, i == 0, 0});

	std::vector<sweep_row> got = plan_sweep(s);
	ASSERT_EQ(got.size(), want.size());
	for (size_t i = 0; i < got.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(got[i].size, want[i].size);
		EXPECT_EQ(got[i].offset, want[i].offset);
		EXPECT_EQ(got[i].step, want[i].step);
		EXPECT_EQ(got[i].count, want[i].count);
		EXPECT_EQ(got[i].opens_group, want[i].opens_group);
		EXPECT_EQ(got[i].place, 0u);
	}
}

TEST(PlanSweep, DefaultOn512ByteSectors)
{
	// With total 2^27, each count is total / size, e.g. 134217728 / 4096 = 32768; offsets are 0
	// and then the powers of two from the sector size up to below the size.
	expect_plan(sizes(512, 512, 4096, 134217728), {
	    {512, {0}, 262144},
	    {1024, {0, 512}, 131072},
	    {2048, {0, 512, 1024}, 65536},
	    {4096, {0, 512, 1024, 2048}, 32768},
	});
}

TEST(PlanSweep, OffsetsStartAtBlockSizeBelowMinsize)
{
	// Offsets still start at the 512-byte sector, not at minsize, so the 2048-byte group tries 512
	// and 1024 too.
	expect_plan(sizes(512, 2048, 16384, 134217728), {
	    {2048, {0, 512, 1024}, 65536},
	    {4096, {0, 512, 1024, 2048}, 32768},
	    {8192, {0, 512, 1024, 2048, 4096}, 16384},
	    {16384, {0, 512, 1024, 2048, 4096, 8192}, 8192},
	});
}

TEST(PlanSweep, DefaultOn4096ByteSectors)
{
	expect_plan(sizes(4096, 4096, 32768, 134217728), {
	    {4096, {0}, 32768},
	    {8192, {0, 4096}, 16384},
	    {16384, {0, 4096, 8192}, 8192},
	    {32768, {0, 4096, 8192, 16384}, 4096},
	});
}

TEST(PlanSweep, LargestSizesEndAfterOneGroup)
{
	// 0, then 512 doubled up to 2^30: 22 powers plus 0 make 23 offsets, and 2^31 / 2^31 leaves a
	// count of 1.
	std::vector<uint64_t> offsets = {0};
	for (uint64_t o = 512; o < 2147483648u; o *= 2)
		offsets.push_back(o);
	ASSERT_EQ(offsets.size(), 23u);
	expect_plan(sizes(512, 2147483648u, 2147483648u, 2147483648u), {{2147483648u, offsets, 1}});
}

TEST(PlanSweep, PlacesFollowEachOtherOnTheSpacing)
{
	// Sizes 512 and 1024 over 8192 bytes give three rows: 512 at 0, then 1024 at 0 and 512, each
	// starting 1 MiB past the last one's place.
	run_settings s = sizes(512, 512, 1024, 8192);
	s.place = 1048576;
	std::vector<sweep_row> rows = plan_sweep(s);
	ASSERT_EQ(rows.size(), 3u);
	EXPECT_EQ(rows[0].place + rows[0].offset, 1048576u);
	EXPECT_EQ(rows[1].place + rows[1].offset, 2097152u);
	EXPECT_EQ(rows[2].place + rows[2].offset, 3145728u + 512);
	// The last row has 8192 / 1024 = 8 transfers 4096 apart, so its last one starts 7 x 4096 past
	// the row's start and ends 1024 later.
	EXPECT_EQ(sweep_end(rows), 3145728u + 512 + 7 * 4096 + 1024);

	// every row at the least multiple of the spacing from the first place that reads no byte twice
	struct {
		uint32_t blocksize, minsize, maxsize, total;
		uint64_t first, spacing;
	} cases[] = {
	    {512, 512, 4096, 134217728, 0, 1048576},
	    {512, 512, 32768, 1048576, 3584, 1048576},
	    {4096, 4096, 32768, 262144, 68719476736u, 1048576},
	    {512, 512, 262144, 262144, 512, 1048576},
	    {512, 512, 524288, 524288, 1048576, 2097152},
	    {512, 2147483648u, 2147483648u, 2147483648u, 9223372036854775808u - 17179869184u * 16, 8589934592u},
	};
	for (const auto &c : cases) {
		s = sizes(c.blocksize, c.minsize, c.maxsize, c.total);
		s.place = c.first;
		SCOPED_TRACE(testing::Message() << c.minsize << "-" << c.maxsize << " from " << c.first);
		// In these cases the spacing is 1 MiB up to a maxsize of 256 KiB, 2 MiB at 512 KiB and 8
		// GiB at 2 GiB.
		EXPECT_EQ(place_spacing(c.maxsize), c.spacing);
		rows = plan_sweep(s);
		uint64_t read_to = 0;
		for (const sweep_row &r : rows) {
			// Each place lies on the spacing grid from the first place, starts no earlier than the
			// previous row's reads end, and one spacing earlier would overlap them.
			EXPECT_EQ((r.place - c.first) % c.spacing, 0u);
			EXPECT_GE(r.place + r.offset, read_to);
			if (r.place > c.first) {
				EXPECT_LT(r.place - c.spacing + r.offset, read_to);
			}
			read_to = row_end(r);
		}
		EXPECT_EQ(sweep_end(rows), read_to);
	}
}

}  // namespace
