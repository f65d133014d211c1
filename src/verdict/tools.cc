// The boundary in the words of the tools that set it. Each value is the least
// the tool accepts that suits the boundary; a tool whose range stops below it
// falls short and is given no value, since no option of it would suit.
#include "tools.h"

#include <algorithm>
#include <numeric>

#include "wording.h"

namespace {

// The largest block ext4 writes, whatever the page.
const uint64_t EXT4_MOST = 65536;
// The largest sector mkfs.xfs writes, whatever the page.
const uint64_t XFS_MOST = 32768;
// XFS's default block: a sector beyond it needs a block as large.
const uint64_t XFS_BLOCK = 4096;
// The largest sector LUKS2 encrypts in.
const uint64_t LUKS2_MOST = 4096;
// The largest ashift, 16, in bytes.
const uint64_t ZFS_MOST = 65536;

// The least power of two that is n or more.
uint64_t power_at_least(uint64_t n)
{
	uint64_t p = 1;

	while (p < n && p <= UINT64_MAX / 2)
		p <<= 1;
	return p;
}

// The base-two logarithm of the power of two p.
uint64_t log2_of(uint64_t p)
{
	uint64_t e = 0;

	while (p > 1) {
		p >>= 1;
		e++;
	}
	return e;
}

// A tool whose value is a power of two of bytes from least to largest: the least of them that suits b.
tool_setting power_setting(const tool_boundary &b, const char *tool, const char *option, uint64_t least,
    uint64_t largest, const std::string &limit)
{
	tool_setting s;
	s.tool = tool;
	s.option = option;
	s.unit = "bytes";
	s.at_least = b.at_least;
	s.largest = largest;
	s.limit = limit;
	uint64_t need = power_at_least(std::max(b.bytes, least));
	if (need > largest) {
		s.falls_short = true;
		return s;
	}
	s.value = need;
	s.short_of_larger = b.at_least && need == largest;
	return s;
}

// sfdisk's start=, in logical sectors: the least count of them that is a multiple of the alignment.
tool_setting sfdisk_setting(const tool_boundary &b)
{
	uint64_t sector = std::max<uint64_t>(b.sector, 1);
	uint64_t align = b.align_to.value_or(b.bytes);
	uint64_t sectors = std::lcm(align, sector) / sector;
	uint64_t shift = (align - b.disk_offset % align) % align;
	tool_setting s;
	s.tool = "sfdisk";
	s.option = "start=";
	s.value = sectors;
	s.unit = "sectors";
	s.typed = "sfdisk with start= a multiple of " + std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors");
	if (shift != 0) {
		s.plus = shift / sector;
		s.typed += " plus " + std::to_string(*s.plus);
	}
	// an alignment beyond a bound suits every boundary up to it; on the bound itself it is a floor
	s.at_least = b.at_least && b.align_to.value_or(b.bytes) == b.bytes;
	return s;
}

// mkfs.ext4's -b: from ext4's least block, 1024, to the page, beyond which the kernel mounts none.
tool_setting ext4_setting(const tool_boundary &b)
{
	uint64_t largest = std::min(EXT4_MOST, b.page);
	std::string limit = b.page < EXT4_MOST
	    ? "Linux mounts no ext4 block larger than the page, " + std::to_string(b.page)
	    : "ext4's block is at most " + std::to_string(EXT4_MOST);
	tool_setting s = power_setting(b, "mkfs.ext4", "-b", 1024, largest, limit);
	if (s.value)
		s.typed = "mkfs.ext4 -b " + std::to_string(*s.value);
	return s;
}

// mkfs.xfs's -s size=: a sector no larger than the block, whose default is 4096, and a block
// no larger than the page, so a sector beyond 4096 comes with a block as large.
tool_setting xfs_setting(const tool_boundary &b)
{
	uint64_t largest = std::min(XFS_MOST, std::max(XFS_BLOCK, b.page));
	std::string limit = largest < XFS_MOST
	    ? "XFS's sector is at most its block, and Linux mounts no XFS block larger than the page, " +
	        std::to_string(b.page)
	    : "XFS's sector is at most " + std::to_string(XFS_MOST);
	tool_setting s = power_setting(b, "mkfs.xfs", "-s size=", 512, largest, limit);
	if (!s.value)
		return s;
	std::string size = std::to_string(*s.value);
	s.typed = *s.value > XFS_BLOCK ? "mkfs.xfs -b size=" + size + " -s size=" + size : "mkfs.xfs -s size=" + size;
	return s;
}

// zpool create's ashift, the sector's base-two logarithm, from 9 to 16.
tool_setting zfs_setting(const tool_boundary &b)
{
	tool_setting s = power_setting(b, "zpool create", "-o ashift=", 512, ZFS_MOST,
	    "ZFS's ashift is at most 16, " + std::to_string(ZFS_MOST) + " bytes");
	s.unit = "exponent";
	if (s.value) {
		s.value = log2_of(*s.value);
		s.typed = "zpool create -o ashift=" + std::to_string(*s.value);
	}
	return s;
}

// cryptsetup luksFormat's --sector-size, which only LUKS2 has, from 512 to 4096.
tool_setting luks2_setting(const tool_boundary &b)
{
	tool_setting s = power_setting(b, "cryptsetup luksFormat", "--sector-size", 512, LUKS2_MOST,
	    "LUKS2's sector is at most " + std::to_string(LUKS2_MOST));
	if (s.value)
		s.typed = "cryptsetup luksFormat --type luks2 --sector-size " + std::to_string(*s.value);
	return s;
}

// pvcreate's --dataalignment, the alignment itself; a bare number is KiB to LVM, so bytes that
// are no whole KiB carry LVM's b.
tool_setting pvcreate_setting(const tool_boundary &b)
{
	uint64_t align = b.align_to.value_or(b.bytes);
	tool_setting s;
	s.tool = "pvcreate";
	s.option = "--dataalignment";
	s.value = align;
	s.unit = "bytes";
	s.typed = "pvcreate --dataalignment " + size_text(align) + (align % 1024 != 0 ? "b" : "");
	if (uint64_t shift = (align - b.disk_offset % align) % align; shift != 0) {
		s.plus = shift;
		s.typed += " --dataalignmentoffset " + size_text(shift) + (shift % 1024 != 0 ? "b" : "");
	}
	s.at_least = b.at_least && align == b.bytes;
	return s;
}

}  // namespace

std::vector<tool_setting> tool_settings(const tool_boundary &b)
{
	return {sfdisk_setting(b), ext4_setting(b), xfs_setting(b), zfs_setting(b), luks2_setting(b),
	    pvcreate_setting(b)};
}
