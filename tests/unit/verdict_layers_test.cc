#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "context.h"
#include "device.h"
#include "findings.h"
#include "judge.h"
#include "layers.h"
#include "render.h"

namespace fs = std::filesystem;

namespace {

// A sysfs tree laid out as the kernel lays out its own, in a directory of its own, removed at the end.
struct fake_sysfs {
	std::string root;

	fake_sysfs()
	{
		char dir[] = "/tmp/sekto-sysfs-XXXXXX";
		root = mkdtemp(dir) != nullptr ? dir : "";
	}
	~fake_sysfs() { fs::remove_all(root); }
	fake_sysfs(const fake_sysfs &) = delete;
	fake_sysfs &operator=(const fake_sysfs &) = delete;

	void file(const std::string &path, const std::string &text) const
	{
		fs::create_directories(fs::path(root + "/" + path).parent_path());
		std::ofstream(root + "/" + path) << text << "\n";
	}
	void link(const std::string &path, const std::string &to) const
	{
		fs::create_directories(fs::path(root + "/" + path).parent_path());
		fs::create_symlink(root + "/" + to, root + "/" + path);
	}
	// A block device at block/path (a disk, or disk/partition) with the numbers given.
	void device(const std::string &path, const std::string &numbers) const
	{
		file("block/" + path + "/dev", numbers);
		link("dev/block/" + numbers, "block/" + path);
	}
	void partition(const std::string &disk, const std::string &name, const std::string &numbers, int64_t start) const
	{
		device(disk + "/" + name, numbers);
		file("block/" + disk + "/" + name + "/partition", "1");
		file("block/" + disk + "/" + name + "/start", std::to_string(start));
		file("block/" + disk + "/" + name + "/size", "409600");
	}
	// A mapping or an array named name on the partitions or disks given (as disk/partition paths).
	void holder(const std::string &name, const std::string &numbers, const std::vector<std::string> &on) const
	{
		device(name, numbers);
		for (const std::string &p : on) {
			std::string leaf = fs::path(p).filename();
			link("block/" + name + "/slaves/" + leaf, "block/" + p);
			link("block/" + p + "/holders/" + name, "block/" + name);
		}
	}
	void md(const std::string &name, const std::string &level, const std::vector<std::string> &on,
	    int64_t data_offset) const
	{
		holder(name, "9:0", on);
		file("block/" + name + "/md/level", level);
		for (size_t i = 0; i < on.size(); i++) {
			std::string member = "block/" + name + "/md/dev-" + fs::path(on[i]).filename().string();
			file(member + "/offset", std::to_string(data_offset));
			file(member + "/slot", std::to_string(i));
		}
	}
	// Two disks, sda and sdb, each with a partition at sector 2048.
	void disks() const
	{
		device("sda", "8:0");
		partition("sda", "sda1", "8:1", 2048);
		device("sdb", "8:16");
		partition("sdb", "sdb1", "8:17", 2048);
	}
};

// The facts of a fake tree, with the tables of its mappings by name, and the block devices behind paths.
layer_facts facts_of(const fake_sysfs &t, std::map<std::string, std::string> tables,
    std::map<std::string, std::string> nodes = {})
{
	return layer_facts{t.root,
	    [tables](const std::string &name) { return tables.count(name) != 0 ? tables.at(name) : ""; },
	    [nodes](const std::string &path) { return nodes.count(path) != 0 ? nodes.at(path) : ""; }};
}

// A stack as one line: each layer as "device kind under offset", then "= start of bottom" or "? layer (disk)".
std::string line_of(const device_stack &s)
{
	std::string l;
	for (const device_layer &x : s.layers)
		l += x.device + " " + x.kind + " " + x.under + " " + std::to_string(x.offset) + "; ";
	if (s.unfollowed)
		return l + "? " + s.unfollowed->device + " is " + s.unfollowed->what + " (" + s.unfollowed->disk + ")";
	return l + "= " + (s.start ? std::to_string(*s.start) : "none") + " of " + s.bottom;
}

TEST(Layers, TheStartThroughMappingsAndArraysAsSysfsAndTheirTablesShowThem)
{
	struct {
		const char *name;
		const char *table;  // dm-0's, as `dmsetup table` prints it; mdadm's level with "md "
		const char *want;
	} cases[] = {
	    {"linear, 7 sectors into a partition at sector 2048", "0 409600 linear 8:1 7",
	        "/dev/dm-0 device-mapper linear target /dev/sda1 3584; /dev/sda1 partition /dev/sda 1048576; "
	        "= 1052160 of /dev/sda"},
	    {"crypt, with its options", "0 405504 crypt aes-xts-plain64 :64:logon:cryptsetup:1 0 8:1 4096 1 allow_discards",
	        "/dev/dm-0 device-mapper crypt target /dev/sda1 2097152; /dev/sda1 partition /dev/sda 1048576; "
	        "= 3145728 of /dev/sda"},
	    {"two segments that run on", "0 1000 linear 8:1 7\n1000 2000 linear 8:1 1007",
	        "/dev/dm-0 device-mapper linear target /dev/sda1 3584; /dev/sda1 partition /dev/sda 1048576; "
	        "= 1052160 of /dev/sda"},
	    {"two segments on two disks", "0 1000 linear 8:1 7\n1000 2000 linear 8:17 0",
	        "? /dev/dm-0 is a device-mapper table of 2 segments (/dev/sda)"},
	    {"striped", "0 409600 striped 2 128 8:17 0 8:1 0", "? /dev/dm-0 is a device-mapper striped target (/dev/sdb)"},
	    {"a table that cannot be read", "", "? /dev/dm-0 is a device-mapper mapping whose table cannot be read ()"},
	    {"md raid1, data offset 2048 sectors", "md raid1",
	        "/dev/md0 md member /dev/sda1 1048576; /dev/sda1 partition /dev/sda 1048576; = 2097152 of /dev/sda"},
	    {"md raid5", "md raid5", "? /dev/md0 is an md raid5 array (/dev/sda)"},
	    {"md raid0", "md raid0", "? /dev/md0 is an md raid0 array (/dev/sda)"},
	    {"md raid10", "md raid10", "? /dev/md0 is an md raid10 array (/dev/sda)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fake_sysfs t;
		t.disks();
		std::string table = c.table, top = table.rfind("md ", 0) == 0 ? "md0" : "dm-0";
		if (top == "md0") {
			t.md("md0", table.substr(3), {"sda/sda1", "sdb/sdb1"}, 2048);
		} else {
			t.holder("dm-0", "253:0", {"sda/sda1", "sdb/sdb1"});
			t.file("block/dm-0/dm/name", "vg-data");
		}
		layer_facts f = facts_of(t, {{"vg-data", table}});
		device_stack st = trace_stack(f, t.root + "/block/" + top, "/dev/" + top);
		EXPECT_EQ(line_of(st), c.want);
		// no penalty on the device's own sweep: a start unknown, or off 4096, gets no all-clear
		judgement flat{};
		flat.kind = VERDICT_NONE;
		flat.sector = 512;
		judged_row row;
		row.size = 4096;
		row.median = row.speed = 1;
		row.relative = row.relative_min = row.relative_max = 1;
		row.cls = ROW_FAST;
		row.fast_passes = 1;
		flat.rows = {row};
		// synced writes, which show the granularity where the start lets them
		verdict_context vc{};
		vc.device = "/dev/" + top;
		vc.mode = MODE_WRITE;
		vc.synced = true;
		vc.stack = st;
		findings fd = derive_findings(flat, vc, "test");
		bool refused = st.unfollowed || *st.start % 4096 != 0;
		EXPECT_EQ(fd.advice == ADVICE_SWEEP_DISK, refused);
		EXPECT_EQ(verdict_json(fd).find("\"granularity\": null") != std::string::npos, refused);
	}
}

TEST(Layers, LoopDevicesOverDevicesAndFiles)
{
	fake_sysfs t;
	t.disks();
	t.holder("dm-0", "253:0", {"sda/sda1"});
	t.file("block/dm-0/dm/name", "vg-data");
	// loop0 over the mapping, 4096 bytes in; loop1 over a file; loop2 over loop1, whose file is its disk
	t.device("loop0", "7:0");
	t.file("block/loop0/loop/backing_file", "/dev/mapper/vg-data");
	t.file("block/loop0/loop/offset", "4096");
	t.device("loop1", "7:1");
	t.file("block/loop1/loop/backing_file", "/srv/disk.img");
	t.file("block/loop1/loop/offset", "512");
	t.device("loop2", "7:2");
	t.file("block/loop2/loop/backing_file", "/dev/loop1");
	t.file("block/loop2/loop/offset", "3072");
	layer_facts f = facts_of(t, {{"vg-data", "0 409600 linear 8:1 7"}}, {{"/dev/mapper/vg-data", "253:0"}, {"/dev/loop1", "7:1"}});
	EXPECT_EQ(line_of(trace_stack(f, t.root + "/block/loop0", "/dev/loop0")),
	    "/dev/loop0 loop device /dev/dm-0 4096; /dev/dm-0 device-mapper linear target /dev/sda1 3584; "
	    "/dev/sda1 partition /dev/sda 1048576; = 1056256 of /dev/sda");
	EXPECT_EQ(line_of(trace_stack(f, t.root + "/block/loop1", "/dev/loop1")),
	    "/dev/loop1 loop device /srv/disk.img 512; = 512 of /srv/disk.img");
	device_stack s = trace_stack(f, t.root + "/block/loop2", "/dev/loop2");
	EXPECT_EQ(line_of(s), "/dev/loop2 loop device /dev/loop1 3072; = 3072 of /dev/loop1");
	EXPECT_FALSE(s.bottom_is_file);
	// a whole disk has no layers and starts at 0 of itself
	EXPECT_EQ(line_of(trace_stack(f, t.root + "/block/sdb", "/dev/sdb")), "= 0 of /dev/sdb");
}

// The devices built on a disk as "name start kind over unfollowed", one a line.
std::string built_lines(const std::vector<partition_info> &v)
{
	std::string s;
	for (const partition_info &p : v)
		s += p.name + " " + (p.start ? std::to_string(*p.start) : "none") + " " +
		    (p.built ? p.built->kind + " " + p.built->over + " " + p.built->unfollowed : "-") + "\n";
	return s;
}

TEST(Layers, WhatIsBuiltOnADiskLayerUponLayer)
{
	fake_sysfs t;
	t.disks();
	// on sda1: a linear mapping, and a loop device over it; on sda1 and sdb1: a striped mapping and a mirror
	t.holder("dm-0", "253:0", {"sda/sda1"});
	t.file("block/dm-0/dm/name", "lin");
	t.holder("dm-1", "253:1", {"sda/sda1", "sdb/sdb1"});
	t.file("block/dm-1/dm/name", "str");
	t.device("loop0", "7:0");
	t.file("block/loop0/loop/backing_file", "/dev/mapper/lin");
	t.file("block/loop0/loop/offset", "1024");
	t.md("md0", "raid1", {"sdb/sdb1", "sda/sda1"}, 2048);
	// a loop device over a file on no disk of these
	t.device("loop1", "7:1");
	t.file("block/loop1/loop/backing_file", "/srv/disk.img");
	layer_facts f = facts_of(t, {{"lin", "0 409600 linear 8:1 7"}, {"str", "0 409600 striped 2 128 8:1 0 8:17 0"}},
	    {{"/dev/mapper/lin", "253:0"}});
	// the mirror is followed through its member on the disk asked about
	EXPECT_EQ(built_lines(devices_built_on(f, t.root + "/block/sda")),
	    "dm-1 none   /dev/dm-1 is a device-mapper striped target\n"
	    "dm-0 1052160 device-mapper linear target sda1 \n"
	    "loop0 1053184 loop device dm-0 \n"
	    "md0 2097152 md member sda1 \n");
	EXPECT_EQ(built_lines(devices_built_on(f, t.root + "/block/sdb")),
	    "dm-1 none   /dev/dm-1 is a device-mapper striped target\n"
	    "md0 2097152 md member sdb1 \n");
}

TEST(Layers, GeomProvidersThroughPartitionsAndTheClassesThatKeepByteZero)
{
	const std::vector<std::string> conftxt = {
	    "0 DISK ada0 1000204886016 512 hd 16 sc 63",
	    "1 PART ada0s1 500107862016 512 i 1 o 32256 ty freebsd xs MBR xt 165",
	    "2 PART ada0s1a 400000000000 512 i 1 o 8192 ty freebsd-ufs xs BSD xt 7",
	    "3 ELI ada0s1a.eli 399999999488 4096",
	    "1 PART ada0s2 500097024000 512 i 2 o 500107894272 ty freebsd xs MBR xt 165",
	    "2 NOP ada0s2.nop 500097024000 512",
	    "1 PART ada0s3 1000000 512 i 3 o 1000000000000 ty freebsd xs MBR xt 165",
	    "2 NOP ada0s3.nop 999424 512",
	    "0 DISK ada1 1000204886016 512 hd 16 sc 63",
	    "1 STRIPE stripe/st0 2000409772032 512",
	};
	// gnop reports its offset in the geom's own config of kern.geom.confxml, as ada0s3.nop does here
	const std::string confxml = "<mesh><class><name>NOP</name><geom id=\"0x1\"><class ref=\"0x2\"/><name>ada0s2.nop</name>"
	                            "<rank>2</rank><consumer><config><Offset>9</Offset></config></consumer></geom>"
	                            "<geom id=\"0x3\"><class ref=\"0x2\"/><name>ada0s3.nop</name><rank>2</rank>"
	                            "<config><Offset>4096</Offset></config></geom></class></mesh>";
	struct {
		const char *name, *want;
	} cases[] = {
	    {"ada0s1a.eli", "/dev/ada0s1a.eli GEOM ELI provider /dev/ada0s1a 0; /dev/ada0s1a partition /dev/ada0s1 8192; "
	                    "/dev/ada0s1 partition /dev/ada0 32256; = 40448 of /dev/ada0"},
	    {"ada0s2", "/dev/ada0s2 partition /dev/ada0 500107894272; = 500107894272 of /dev/ada0"},
	    {"ada0s2.nop", "? /dev/ada0s2.nop is a GEOM NOP provider (/dev/ada0)"},
	    {"ada0s3.nop", "/dev/ada0s3.nop GEOM NOP provider /dev/ada0s3 4096; /dev/ada0s3 partition /dev/ada0 1000000000000; "
	                   "= 1000000004096 of /dev/ada0"},
	    {"stripe/st0", "? /dev/stripe/st0 is a GEOM STRIPE provider (/dev/ada1)"},
	    {"ada1", "= 0 of /dev/ada1"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(line_of(geom_stack(conftxt, confxml, c.name)), c.want);
	}
	EXPECT_EQ(line_of(geom_stack(conftxt, confxml, "da9")), "= none of ");
}

}  // namespace
