// Where a device lies on its whole disk, layer by layer: partitions, loop
// devices, device-mapper targets and md arrays, read from a sysfs tree and
// the mappings' tables; and GEOM's providers, read from its configuration.
// The tree and the tables come from the caller, so that a test can lay out
// layers that the machine it runs on cannot make.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "device.h"
#include "layers.h"
#include "platform_internal.h"

namespace {

// How deep a stack may be before it is taken for a cycle.
const int deepest_stack = 32;

// The last component of a path: "sdb" for /sys/block/sdb.
std::string base_name(const std::string &path)
{
	size_t slash = path.rfind('/');

	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path of name in dir: "/sys/block/sda/sda1".
std::string path_in(const std::string &dir, const std::string &name)
{
	return dir + "/" + name;
}

std::string resolved(const std::string &path)
{
	char out[PATH_MAX];

	return realpath(path.c_str(), out) != nullptr ? std::string(out) : std::string();
}

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> entries(const std::string &dir)
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());

	if (d == nullptr)
		return names;
	while (const struct dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			names.emplace_back(e->d_name);
	closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

bool is_numbers(const std::string &w)
{
	unsigned a, b;
	char end;

	return sscanf(w.c_str(), "%u:%u%c", &a, &b, &end) == 2;
}

// The block device that a mapping's table names: "major:minor", or a path.
std::string table_device_dir(const layer_facts &facts, const std::string &w)
{
	return sysfs_block_dir(facts, is_numbers(w) ? w : facts.numbers(w));
}

// One step down from a device: the layer it makes, and the directory under it.
struct layer_step {
	std::optional<device_layer> layer;  // none at a whole disk, or where the way stops
	std::string under_dir;              // the sysfs directory of what it lies on; "" at a file or a disk
	std::string stopped;                // the layer that stops the way, in words
	std::string member_dir;             // where it stops: the directory of its first member, if any
};

// The step down a mapping, from its table: one range onto one device is followed, anything else stops.
layer_step dm_step(const layer_facts &facts, const std::string &name, const std::string &dm_name)
{
	layer_step s;
	std::istringstream table(facts.dm_table(dm_name));
	std::string line, kind, dev;
	int64_t delta = 0;
	int segments = 0;
	bool one_device = true;

	while (std::getline(table, line)) {
		std::istringstream in(line);
		std::vector<std::string> w;
		for (std::string x; in >> x;)
			w.push_back(x);
		if (w.empty())
			continue;
		segments++;
		// the first device that the line names marks the member to sweep when the way stops here
		if (s.member_dir.empty())
			for (size_t i = 3; i < w.size() && s.member_dir.empty(); i++)
				if (is_numbers(w[i]))
					s.member_dir = table_device_dir(facts, w[i]);
		// linear: dev offset; crypt: cipher key iv_offset dev offset [options]
		bool linear = w.size() >= 5 && w[2] == "linear", crypt = w.size() >= 8 && w[2] == "crypt";
		size_t at = linear ? 3 : crypt ? 6 : 0;
		if (at == 0) {
			kind = w.size() > 2 ? w[2] : "unnamed";
			one_device = false;
			continue;
		}
		int64_t start = strtoll(w[0].c_str(), nullptr, 10), offset = strtoll(w[at + 1].c_str(), nullptr, 10);
		if (segments == 1) {
			kind = w[2];
			dev = w[at];
			delta = offset - start;
		} else if (w[at] != dev || offset - start != delta) {
			one_device = false;
		}
	}
	if (segments == 0)
		s.stopped = "a device-mapper mapping whose table cannot be read";
	else if (!one_device)
		s.stopped = segments == 1 || kind != "linear" ? "a device-mapper " + kind + " target"
		                                              : "a device-mapper table of " + std::to_string(segments) + " segments";
	else if ((s.under_dir = table_device_dir(facts, dev)).empty())
		s.stopped = "a device-mapper " + kind + " target over a device that sysfs does not show";
	if (!s.stopped.empty())
		return s;
	// the table counts in 512-byte sectors whatever the sector size
	s.layer = device_layer{name, "device-mapper " + kind + " target", "/dev/" + base_name(s.under_dir), delta * 512};
	return s;
}

// The step down an md array: a mirror or a concatenation starts at its first member's data offset,
// a mirror at that of its member on the disk with the directory disk_dir where it has one there;
// a striped array stops the way.
layer_step md_step(const std::string &dir, const std::string &name, const std::string &level,
    const std::string &disk_dir)
{
	layer_step s;
	std::string member;

	for (const std::string &m : entries(dir + "/slaves")) {
		std::string link = path_in(dir, "slaves/" + m), md_dev = path_in(dir, "md/dev-" + m);
		std::string at = resolved(link);
		if (s.member_dir.empty())
			s.member_dir = at;
		bool on_disk = !disk_dir.empty() && (at == disk_dir || at.rfind(disk_dir + "/", 0) == 0);
		// a concatenation starts on the member in slot 0; a mirror on any of them
		if ((member.empty() || (level == "raid1" && on_disk)) &&
		    (level != "linear" || sysfs_value(md_dev, "slot") == 0))
			member = m;
	}
	std::optional<int64_t> offset;
	if (!member.empty())
		offset = sysfs_value(dir + "/md/dev-" + member, "offset");
	if (level != "raid1" && level != "linear")
		s.stopped = "an md " + level + " array";
	else if (!offset)
		s.stopped = "an md " + level + " array whose members' data offset sysfs does not show";
	if (!s.stopped.empty())
		return s;
	s.under_dir = resolved(dir + "/slaves/" + member);
	// sysfs counts the data offset in 512-byte sectors whatever the sector size
	s.layer = device_layer{name, "md member", "/dev/" + member, *offset * 512};
	return s;
}

// One step down from the block device at dir, named name, towards the disk with the directory disk_dir where given.
layer_step step_down(const layer_facts &facts, const std::string &dir, const std::string &name,
    const std::string &disk_dir)
{
	layer_step s;

	if (is_partition(dir)) {
		s.under_dir = dir.substr(0, dir.rfind('/'));
		// sysfs counts a partition's start in 512-byte units whatever the sector size, and shows it for each
		s.layer = device_layer{name, "partition", "/dev/" + base_name(s.under_dir),
		    sysfs_value(dir, "start").value_or(-1) * 512};
		return s;
	}
	std::string backing = sysfs_text(dir, "loop/backing_file");
	if (!backing.empty()) {
		std::string numbers = facts.numbers(backing);
		s.under_dir = numbers.empty() ? "" : sysfs_block_dir(facts, numbers);
		if (!numbers.empty() && s.under_dir.empty()) {
			s.stopped = "a loop device over a block device that sysfs does not show";
			return s;
		}
		s.layer = device_layer{name, "loop device", s.under_dir.empty() ? backing : "/dev/" + base_name(s.under_dir),
		    sysfs_value(dir, "loop/offset").value_or(0)};
		return s;
	}
	std::string dm_name = sysfs_text(dir, "dm/name");
	if (!dm_name.empty())
		return dm_step(facts, name, dm_name);
	std::string level = sysfs_text(dir, "md/level");
	if (!level.empty())
		return md_step(dir, name, level, disk_dir);
	return s;
}

// The offset of the gnop geom name in kern.geom.confxml, which puts it in the geom's own config, ahead of
// its consumers and providers; none where it has none.
std::optional<int64_t> nop_offset(const std::string &confxml, const std::string &name)
{
	size_t at = confxml.find("<name>" + name + "</name>");

	if (at == std::string::npos)
		return std::nullopt;
	size_t end = std::min({confxml.find("</geom>", at), confxml.find("<consumer", at), confxml.find("<provider", at)});
	size_t offset = confxml.find("<Offset>", at);
	if (offset == std::string::npos || offset > end)
		return std::nullopt;
	return strtoll(confxml.c_str() + offset + strlen("<Offset>"), nullptr, 10);
}

// The device with the sysfs directory dir, named name, as -p lists what is built on a disk: its start from
// the stack st that leads down to the disk, unless b says what keeps it unknown.
partition_info built_device(const std::string &dir, const std::string &name, const device_stack &st,
    const built_on &b)
{
	partition_info p;

	p.name = name;
	if (b.unfollowed.empty())
		p.start = *st.start;
	p.size = sysfs_bytes(dir, "size");
	p.alignment_offset = sysfs_value(dir, "alignment_offset");
	p.built = b;
	return p;
}

}  // namespace

std::optional<int64_t> sysfs_value(const std::string &dir, const char *file)
{
	long long v;
	FILE *f = fopen((dir + "/" + file).c_str(), "r");
	int n;

	if (f == nullptr)
		return std::nullopt;
	n = fscanf(f, "%lld", &v);
	fclose(f);
	if (n != 1 || v < 0)
		return std::nullopt;
	return v;
}

std::optional<int64_t> sysfs_bytes(const std::string &dir, const char *file)
{
	std::optional<int64_t> units = sysfs_value(dir, file);

	if (!units)
		return std::nullopt;
	return *units * 512;
}

std::string sysfs_text(const std::string &dir, const char *file)
{
	char buf[PATH_MAX];
	FILE *f = fopen((dir + "/" + file).c_str(), "r");
	std::string s;

	if (f == nullptr)
		return s;
	if (fgets(buf, sizeof buf, f) != nullptr)
		s = buf;
	fclose(f);
	s.erase(s.find_last_not_of(" \t\n") + 1);
	s.erase(0, s.find_first_not_of(" \t"));
	return s;
}

bool is_partition(const std::string &dir)
{
	return sysfs_value(dir, "partition").has_value();
}

std::string sysfs_block_dir(const layer_facts &facts, const std::string &numbers)
{
	return numbers.empty() ? "" : resolved(facts.sysfs + "/dev/block/" + numbers);
}

device_stack trace_stack(const layer_facts &facts, const std::string &dir, const std::string &name,
    const std::string &disk_dir)
{
	device_stack st{};
	std::string at = dir, called = name;
	int64_t start = 0;

	for (int depth = 0; depth < deepest_stack && !at.empty(); depth++) {
		// a disk that lies on more, such as a loop device over a file, is where the way ends when asked
		layer_step s = at == disk_dir ? layer_step{} : step_down(facts, at, called, disk_dir);
		// a loop device over a file is the disk of what lies on it, as the file is the disk of the loop device
		if (depth > 0 && s.layer && s.under_dir.empty())
			s = layer_step{};
		// past a layer that stops the way, its first member leads on to the disk to sweep
		if (st.unfollowed) {
			s.under_dir = s.stopped.empty() ? s.under_dir : s.member_dir;
		} else if (!s.stopped.empty()) {
			st.unfollowed = unfollowed_layer{called, s.stopped, ""};
			s.under_dir = s.member_dir;
		} else if (s.layer) {
			st.layers.push_back(*s.layer);
			start += s.layer->offset;
			if (s.under_dir.empty()) {
				st.bottom = s.layer->under;
				st.bottom_is_file = true;
				break;
			}
		}
		if (s.under_dir.empty() && s.stopped.empty() && !s.layer) {
			st.bottom = "/dev/" + base_name(at);
			break;
		}
		at = s.under_dir;
		called = "/dev/" + base_name(at);
	}
	if (st.unfollowed) {
		st.unfollowed->disk = st.bottom_is_file ? "" : st.bottom;
		st.bottom.clear();
		st.bottom_is_file = false;
	} else if (!st.bottom.empty()) {
		st.start = start;
	}
	return st;
}

std::vector<partition_info> devices_built_on(const layer_facts &facts, const std::string &dir)
{
	std::string disk = "/dev/" + base_name(dir);
	std::vector<std::string> queue = {dir};
	std::set<std::string> seen = {dir};
	std::vector<partition_info> built;

	// loop devices list no holders: each is found by the device it is over
	std::vector<std::pair<std::string, std::string>> loops;
	for (const std::string &b : entries(facts.sysfs + "/block")) {
		std::string l = resolved(path_in(facts.sysfs, "block/" + b)), backing = sysfs_text(l, "loop/backing_file");
		if (!backing.empty())
			loops.emplace_back(l, sysfs_block_dir(facts, facts.numbers(backing)));
	}
	for (size_t i = 0; i < queue.size(); i++) {
		std::string at = queue[i];
		std::vector<std::string> above;
		for (const std::string &e : entries(at)) {
			std::string sub = path_in(at, e);
			if (is_partition(sub))
				above.push_back(sub);
		}
		for (const std::string &h : entries(at + "/holders")) {
			std::string link = path_in(at, "holders/" + h);
			above.push_back(resolved(link));
		}
		for (const auto &l : loops)
			if (l.second == at)
				above.push_back(l.first);
		for (const std::string &a : above)
			if (!a.empty() && seen.insert(a).second)
				queue.push_back(a);
	}
	// the disk and its own partitions are listed as partitions are
	for (size_t i = 1; i < queue.size(); i++) {
		const std::string &d = queue[i];
		if (is_partition(d) && d.substr(0, d.rfind('/')) == dir)
			continue;
		std::string name = base_name(d);
		device_stack st = trace_stack(facts, d, "/dev/" + name, dir);
		built_on b{};
		if (!st.layers.empty()) {
			b.kind = st.layers[0].kind;
			b.over = base_name(st.layers[0].under);
		}
		if (st.unfollowed)
			b.unfollowed = st.unfollowed->device + " is " + st.unfollowed->what;
		// a mirror may lead to another of its members' disks: the start on this one is then not known
		else if (st.bottom != disk)
			b.unfollowed = name + " lies on " + (st.bottom.empty() ? "no disk that sysfs shows" : st.bottom) +
			    " by its first member";
		built.push_back(built_device(d, name, st, b));
	}
	std::stable_sort(built.begin(), built.end(),
	    [](const partition_info &a, const partition_info &b) { return a.start < b.start; });
	return built;
}

device_stack geom_stack(const std::vector<std::string> &conftxt, const std::string &confxml, const std::string &name)
{
	// the geoms on the way down to the line being read, one a level: class, provider, offset
	struct geom_line {
		std::string cls, provider;
		std::optional<int64_t> offset;  // the " o " key of a PART, where it has one
	};
	std::vector<geom_line> path;
	device_stack st{};

	for (const std::string &line : conftxt) {
		char cls[32], geom[256];
		int level, used = 0;
		if (sscanf(line.c_str(), "%d %31s %255s %*s %*s%n", &level, cls, geom, &used) < 3 || used == 0 || level < 0 ||
		    static_cast<size_t>(level) > path.size())
			continue;
		const char *o_at = strstr(line.c_str() + used, " o ");
		path.resize(static_cast<size_t>(level));
		path.push_back({cls, geom, std::nullopt});
		if (o_at != nullptr)
			path.back().offset = strtoll(o_at + 3, nullptr, 10);
		if (name == geom)
			break;
	}
	if (path.empty() || path.back().provider != name)
		return st;
	int64_t start = 0;
	for (size_t i = path.size() - 1; i > 0; i--) {
		const geom_line &g = path[i];
		std::string dev = "/dev/" + g.provider, under = "/dev/" + path[i - 1].provider;
		// eli, label and mirror keep their metadata in the provider's last sector: byte 0 stays where it is
		std::optional<int64_t> offset = g.cls == "PART" ? g.offset
		    : g.cls == "ELI" || g.cls == "LABEL" || g.cls == "MIRROR" ? 0
		    : g.cls == "NOP" ? nop_offset(confxml, g.provider)
		                     : std::nullopt;
		// any other class, or an offset that the configuration does not give, or gives as less than 0
		if (!offset || *offset < 0) {
			st.unfollowed = unfollowed_layer{dev, "a GEOM " + g.cls + " provider", "/dev/" + path[0].provider};
			return st;
		}
		std::string kind = g.cls == "PART" ? "partition" : "GEOM " + g.cls + " provider";
		st.layers.push_back({dev, kind, under, *offset});
		start += *offset;
	}
	st.bottom = "/dev/" + path[0].provider;
	st.start = start;
	return st;
}
