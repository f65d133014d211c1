// The boundary a disk pays at, in the words of the tools that set it: the
// options of the partitioner, the file systems, ZFS, LUKS2 and LVM, each held
// within what the tool accepts. Pure: the caller hands in the machine's page.
#ifndef SEKTO_VERDICT_TOOLS_H
#define SEKTO_VERDICT_TOOLS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The boundary that the tools' options must suit; bytes, sector and page are powers of two.
struct tool_boundary {
	uint64_t bytes = 0;                 // the boundary, or the least it can be
	bool at_least = false;              // a lower bound: the boundary is bytes or a larger power of two
	std::optional<uint64_t> align_to;   // the alignment advised for partition starts, a multiple of bytes
	                                    // (1 MiB for a bound); the boundary itself where absent
	uint64_t disk_offset = 0;           // how far past the boundary the disk's own byte 0 lies: starts are
	                                    // shifted by the rest, so that they land on the boundary
	uint64_t sector = 512;              // the logical sector, in bytes: sfdisk counts in it
	uint64_t page = 4096;               // the memory page of this machine: Linux mounts no ext4 or XFS
	                                    // block larger than it
};

// One tool's option for the boundary, as the user types it.
struct tool_setting {
	std::string tool;                 // the command as typed before the option: "mkfs.ext4", "zpool create"
	std::string option;               // the option that carries the value: "-b", "-o ashift=", "start="
	std::optional<uint64_t> value;    // in the tool's own unit; none where the tool falls short
	std::optional<uint64_t> plus;     // on a disk that starts off the boundary: what starts add to a
	                                  // multiple of value, in the same unit
	std::string unit;                 // the unit of value and of the option: "bytes", "sectors" or "exponent"
	std::string typed;                // the option as typed: "mkfs.ext4 -b 4096", "start= a multiple of 8
	                                  // sectors"; empty where the tool falls short
	bool at_least = false;            // value is a floor: the boundary is a bound, so a larger value may suit it
	std::optional<uint64_t> largest;  // the largest boundary the tool can suit, in bytes, where it has one
	std::string limit;                // that largest in words, "LUKS2's sector is at most 4096"; empty without
	bool falls_short = false;         // the boundary, or its bound, is beyond largest: no value suits it
	bool short_of_larger = false;     // with a bound: value is the tool's largest, so the tool falls short of
	                                  // every larger boundary the bound allows
};

// The options of sfdisk, mkfs.ext4, mkfs.xfs, zpool create, cryptsetup luksFormat and pvcreate, in
// that order, that suit the boundary b.
std::vector<tool_setting> tool_settings(const tool_boundary &b);

#endif
