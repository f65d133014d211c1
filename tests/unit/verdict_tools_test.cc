#include <gtest/gtest.h>

#include "tools.h"

namespace {

const uint64_t MIB = 1048576;

// A boundary, exact or a bound, on a 512-byte sector, aligned on itself, on a machine of the given page.
tool_boundary boundary(uint64_t bytes, bool at_least, uint64_t page)
{
	tool_boundary b;
	b.bytes = bytes;
	b.at_least = at_least;
	b.page = page;
	return b;
}

// The setting of the named tool among those for b; fails the test where there is none.
tool_setting setting_of(const tool_boundary &b, const std::string &tool)
{
	for (const tool_setting &s : tool_settings(b))
		if (s.tool == tool)
			return s;
	ADD_FAILURE() << "no setting for " << tool;
	return {};
}

TEST(Tools, EachInItsOrderAndTheFieldsAgree)
{
	std::vector<tool_setting> v = tool_settings(boundary(8192, true, 4096));
	std::vector<std::string> names;
	for (const tool_setting &s : v) {
		SCOPED_TRACE(s.tool);
		names.push_back(s.tool);
		// a value is offered only where the tool suits the boundary, and is then typed
		EXPECT_EQ(s.value.has_value(), !s.falls_short);
		EXPECT_EQ(s.typed.empty(), s.falls_short);
		EXPECT_EQ(s.largest.has_value(), !s.limit.empty());
		EXPECT_TRUE(s.at_least);
	}
	EXPECT_EQ(names, (std::vector<std::string>{"sfdisk", "mkfs.ext4", "mkfs.xfs", "zpool create",
	                     "cryptsetup luksFormat", "pvcreate"}));
}

TEST(Tools, SizedOptionsAtTheirLimits)
{
	struct {
		uint64_t bytes;
		bool at_least;
		uint64_t page;
		const char *tool;
		std::optional<uint64_t> value;  // none: the tool falls short
		const char *typed;
		uint64_t largest;
		bool short_of_larger;
	} cases[] = {
	    // below 4096: ext4 starts at 1024, the others at 512
	    {512, false, 4096, "mkfs.ext4", 1024, "mkfs.ext4 -b 1024", 4096, false},
	    {512, false, 4096, "mkfs.xfs", 512, "mkfs.xfs -s size=512", 4096, false},
	    {512, false, 4096, "zpool create", 9, "zpool create -o ashift=9", 65536, false},
	    {1024, false, 4096, "mkfs.ext4", 1024, "mkfs.ext4 -b 1024", 4096, false},
	    {1024, false, 4096, "mkfs.xfs", 1024, "mkfs.xfs -s size=1024", 4096, false},
	    {1024, false, 4096, "zpool create", 10, "zpool create -o ashift=10", 65536, false},
	    {2048, false, 4096, "mkfs.ext4", 2048, "mkfs.ext4 -b 2048", 4096, false},
	    {2048, false, 4096, "zpool create", 11, "zpool create -o ashift=11", 65536, false},
	    {2048, false, 4096, "cryptsetup luksFormat", 2048, "cryptsetup luksFormat --type luks2 --sector-size 2048",
	        4096, false},
	    // 4096 on 4 KiB pages: every tool reaches it, and it is the page's and LUKS2's last
	    {4096, false, 4096, "mkfs.ext4", 4096, "mkfs.ext4 -b 4096", 4096, false},
	    {4096, false, 4096, "mkfs.xfs", 4096, "mkfs.xfs -s size=4096", 4096, false},
	    {4096, false, 4096, "zpool create", 12, "zpool create -o ashift=12", 65536, false},
	    {4096, false, 4096, "cryptsetup luksFormat", 4096, "cryptsetup luksFormat --type luks2 --sector-size 4096",
	        4096, false},
	    // beyond the page, ext4 and XFS fall short; beyond 4096, LUKS2
	    {8192, false, 4096, "mkfs.ext4", {}, "", 4096, false},
	    {8192, false, 4096, "mkfs.xfs", {}, "", 4096, false},
	    {8192, false, 4096, "zpool create", 13, "zpool create -o ashift=13", 65536, false},
	    {8192, false, 4096, "cryptsetup luksFormat", {}, "", 4096, false},
	    {16384, false, 4096, "mkfs.ext4", {}, "", 4096, false},
	    {16384, false, 4096, "mkfs.xfs", {}, "", 4096, false},
	    {16384, false, 4096, "zpool create", 14, "zpool create -o ashift=14", 65536, false},
	    {16384, false, 4096, "cryptsetup luksFormat", {}, "", 4096, false},
	    // larger pages: ext4 and XFS follow, and XFS's sector brings a block as large
	    {16384, false, 16384, "mkfs.ext4", 16384, "mkfs.ext4 -b 16384", 16384, false},
	    {16384, false, 16384, "mkfs.xfs", 16384, "mkfs.xfs -b size=16384 -s size=16384", 16384, false},
	    {32768, false, 16384, "mkfs.ext4", {}, "", 16384, false},
	    {8192, false, 65536, "mkfs.xfs", 8192, "mkfs.xfs -b size=8192 -s size=8192", 32768, false},
	    {32768, false, 65536, "mkfs.xfs", 32768, "mkfs.xfs -b size=32768 -s size=32768", 32768, false},
	    {32768, false, 65536, "zpool create", 15, "zpool create -o ashift=15", 65536, false},
	    {65536, false, 65536, "mkfs.ext4", 65536, "mkfs.ext4 -b 65536", 65536, false},
	    {65536, false, 65536, "mkfs.xfs", {}, "", 32768, false},
	    {65536, false, 65536, "zpool create", 16, "zpool create -o ashift=16", 65536, false},
	    {131072, false, 65536, "mkfs.ext4", {}, "", 65536, false},
	    {131072, false, 65536, "mkfs.xfs", {}, "", 32768, false},
	    {131072, false, 65536, "zpool create", {}, "", 65536, false},
	    // a bound: a floor, short of what lies past a tool's last value
	    {8192, true, 4096, "mkfs.ext4", {}, "", 4096, false},
	    {8192, true, 4096, "cryptsetup luksFormat", {}, "", 4096, false},
	    {8192, true, 4096, "zpool create", 13, "zpool create -o ashift=13", 65536, false},
	    {8192, true, 65536, "mkfs.xfs", 8192, "mkfs.xfs -b size=8192 -s size=8192", 32768, false},
	    {4096, true, 4096, "mkfs.ext4", 4096, "mkfs.ext4 -b 4096", 4096, true},
	    {4096, true, 4096, "mkfs.xfs", 4096, "mkfs.xfs -s size=4096", 4096, true},
	    {4096, true, 4096, "cryptsetup luksFormat", 4096, "cryptsetup luksFormat --type luks2 --sector-size 4096",
	        4096, true},
	    {4096, true, 4096, "zpool create", 12, "zpool create -o ashift=12", 65536, false},
	    {32768, true, 65536, "mkfs.xfs", 32768, "mkfs.xfs -b size=32768 -s size=32768", 32768, true},
	    {65536, true, 65536, "zpool create", 16, "zpool create -o ashift=16", 65536, true},
	    {65536, true, 65536, "mkfs.ext4", 65536, "mkfs.ext4 -b 65536", 65536, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.tool) + (c.at_least ? " at least " : " at ") + std::to_string(c.bytes) +
		             ", page " + std::to_string(c.page));
		tool_setting s = setting_of(boundary(c.bytes, c.at_least, c.page), c.tool);
		EXPECT_EQ(s.value, c.value);
		EXPECT_EQ(s.typed, c.typed);
		EXPECT_EQ(s.falls_short, !c.value.has_value());
		EXPECT_EQ(s.largest, c.largest);
		EXPECT_EQ(s.at_least, c.at_least);
		EXPECT_EQ(s.short_of_larger, c.short_of_larger);
		EXPECT_EQ(s.unit, std::string(c.tool) == "zpool create" ? "exponent" : "bytes");
	}
}

TEST(Tools, LimitsInWords)
{
	EXPECT_EQ(setting_of(boundary(8192, false, 4096), "cryptsetup luksFormat").limit,
	    "LUKS2's sector is at most 4096");
	EXPECT_EQ(setting_of(boundary(8192, false, 4096), "mkfs.ext4").limit,
	    "Linux mounts no ext4 block larger than the page, 4096");
	EXPECT_EQ(setting_of(boundary(131072, false, 65536), "mkfs.ext4").limit, "ext4's block is at most 65536");
	EXPECT_EQ(setting_of(boundary(8192, false, 4096), "mkfs.xfs").limit,
	    "XFS's sector is at most its block, and Linux mounts no XFS block larger than the page, 4096");
	EXPECT_EQ(setting_of(boundary(65536, false, 65536), "mkfs.xfs").limit, "XFS's sector is at most 32768");
	EXPECT_EQ(setting_of(boundary(131072, false, 4096), "zpool create").limit,
	    "ZFS's ashift is at most 16, 65536 bytes");
}

TEST(Tools, PartitionStartsInSectorsAndLvmAlignment)
{
	struct {
		uint64_t bytes;
		bool at_least;
		std::optional<uint64_t> align_to;
		uint64_t sector;
		uint64_t sectors;
		const char *sfdisk, *pvcreate;
		bool floor;  // the alignment is the bound itself, so a larger boundary needs a larger one
	} cases[] = {
	    {4096, false, 4096, 512, 8, "sfdisk with start= a multiple of 8 sectors", "pvcreate --dataalignment 4k", false},
	    {4096, false, 4096, 4096, 1, "sfdisk with start= a multiple of 1 sector", "pvcreate --dataalignment 4k", false},
	    {8192, true, MIB, 512, 2048, "sfdisk with start= a multiple of 2048 sectors", "pvcreate --dataalignment 1m", false},
	    {8192, true, MIB, 4096, 256, "sfdisk with start= a multiple of 256 sectors", "pvcreate --dataalignment 1m", false},
	    {8192, true, 8192, 512, 16, "sfdisk with start= a multiple of 16 sectors", "pvcreate --dataalignment 8k", true},
	    // no alignment advised: the boundary itself; a bare 512 would be 512 KiB to LVM
	    {512, false, {}, 512, 1, "sfdisk with start= a multiple of 1 sector", "pvcreate --dataalignment 512b", false},
	    {16384, false, {}, 512, 32, "sfdisk with start= a multiple of 32 sectors", "pvcreate --dataalignment 16k", false},
	    // an alignment finer than the sector: whole sectors still
	    {512, false, 512, 4096, 1, "sfdisk with start= a multiple of 1 sector", "pvcreate --dataalignment 512b", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.sfdisk);
		tool_boundary b = boundary(c.bytes, c.at_least, 4096);
		b.align_to = c.align_to;
		b.sector = c.sector;
		tool_setting s = setting_of(b, "sfdisk");
		EXPECT_EQ(s.value, c.sectors);
		EXPECT_EQ(s.unit, "sectors");
		EXPECT_EQ(s.typed, c.sfdisk);
		EXPECT_EQ(s.at_least, c.floor);
		EXPECT_FALSE(s.largest);
		tool_setting p = setting_of(b, "pvcreate");
		EXPECT_EQ(p.value, c.align_to.value_or(c.bytes));
		EXPECT_EQ(p.typed, c.pvcreate);
		EXPECT_EQ(p.at_least, c.floor);
		EXPECT_FALSE(p.largest);
	}
}

}  // namespace

namespace {

TEST(Tools, ADiskThatStartsOffTheBoundaryShiftsTheStartsOntoIt)
{
	struct {
		uint64_t disk_offset, align_to;
		std::optional<uint64_t> sectors_plus, bytes_plus;
		const char *sfdisk, *pvcreate;
	} cases[] = {
	    // byte 0 lies 3584 past a boundary: a start 512 bytes on, at sector 8k + 1, lands on it
	    {3584, 4096, 1, 512, "sfdisk with start= a multiple of 8 sectors plus 1",
	        "pvcreate --dataalignment 4k --dataalignmentoffset 512b"},
	    {512, 4096, 7, 3584, "sfdisk with start= a multiple of 8 sectors plus 7",
	        "pvcreate --dataalignment 4k --dataalignmentoffset 3584b"},
	    {3072, 1048576, 2042, 1045504, "sfdisk with start= a multiple of 2048 sectors plus 2042",
	        "pvcreate --dataalignment 1m --dataalignmentoffset 1021k"},
	    // on the boundary: no shift
	    {0, 4096, {}, {}, "sfdisk with start= a multiple of 8 sectors", "pvcreate --dataalignment 4k"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.sfdisk);
		tool_boundary b = boundary(4096, false, 4096);
		b.align_to = c.align_to;
		b.disk_offset = c.disk_offset;
		tool_setting s = setting_of(b, "sfdisk"), p = setting_of(b, "pvcreate");
		EXPECT_EQ(s.plus, c.sectors_plus);
		EXPECT_EQ(s.typed, c.sfdisk);
		EXPECT_EQ(p.plus, c.bytes_plus);
		EXPECT_EQ(p.typed, c.pvcreate);
		// the shifted start, counted from the disk's byte 0, lands on the alignment
		EXPECT_EQ((c.disk_offset + s.plus.value_or(0) * 512) % c.align_to, 0u);
	}
}

}  // namespace
