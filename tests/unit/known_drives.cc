#include "known_drives.h"

#include <gtest/gtest.h>

#include "sweep.h"
#include "table_format.h"

double usec_per_transfer(const drive &d, uint64_t size, uint64_t offset, uint64_t count)
{
	double sum = 0;
	for (uint64_t i = 0; i < count; i++) {
		uint64_t pos = d.a + offset + i * 4 * size;
		uint64_t first = pos / d.p, last = (pos + size - 1) / d.p;
		uint64_t sectors = last - first + 1;
		if (d.writes) {
			sectors += pos % d.p != 0 || (first == last && size < d.p);
			sectors += last != first && (pos + size) % d.p != 0;
		}
		sum += d.base + d.cost * static_cast<double>(sectors);
	}
	return sum / static_cast<double>(count);
}

std::vector<sweep_row> sweep_rows(uint32_t bs, uint32_t min, uint32_t max, uint32_t total)
{
	run_settings s{};
	s.blocksize = bs;
	s.minsize = min;
	s.maxsize = max;
	s.total = total;
	return plan_sweep(s);
}

std::string table(uint32_t bs, uint32_t min, uint32_t max, uint32_t total,
    const std::function<double(uint64_t, uint64_t, uint64_t)> &speed)
{
	std::string t = table_header();
	for (const sweep_row &r : sweep_rows(bs, min, max, total)) {
		if (r.opens_group)
			t += "\n";
		// the run's elapsed time at that speed, and its results as sekto computes and prints them
		uint64_t usec = static_cast<uint64_t>(static_cast<double>(r.count) * 1e6 / speed(r.size, r.offset, r.count));
		run_results res = compute_results(usec, r.count, r.size);
		t += row_prefix(r.count, r.size, r.offset, r.step) + row_suffix(res.msec, res.tps, res.kBps);
	}
	return t;
}

double jitter(uint64_t size, uint64_t offset, int pass, double spread)
{
	uint64_t h = (size * 2654435761u) ^ (offset * 40503u) ^ (static_cast<uint64_t>(pass) * 2246822519u);
	h ^= h >> 13;
	h *= 0x5bd1e995;
	h ^= h >> 15;
	return 1 + spread * (static_cast<double>(h % 2001) / 1000 - 1);
}

judgement judge_speeds(uint32_t bs, uint32_t min, uint32_t max, uint32_t total, int passes,
    const std::function<double(uint64_t, uint64_t, uint64_t, int)> &speed)
{
	std::vector<pass_table> tables;
	std::vector<merged_row> rows;
	sweep_shape shape{};
	std::string error;

	for (int k = 0; k < passes; k++) {
		std::string t = table(bs, min, max, total, [&](uint64_t size, uint64_t offset, uint64_t count) {
			return speed(size, offset, count, k);
		});
		EXPECT_TRUE(parse_tables("t", t, tables, error)) << error;
	}
	EXPECT_TRUE(merge_passes(tables, rows, shape, error)) << error;
	return judge(rows, shape, passes);
}

judgement judge_passes(uint32_t bs, uint32_t min, uint32_t max, uint32_t total, const drive &d, int passes,
    double spread)
{
	return judge_speeds(bs, min, max, total, passes, [&](uint64_t size, uint64_t offset, uint64_t count, int k) {
		return 1e6 / usec_per_transfer(d, size, offset, count) * jitter(size, offset, k, spread);
	});
}

const std::vector<known_drive> known_drives = {
    {"512e, reads", 512, 8192, 262144, {4096, 0, false}, 3, 0.02, VERDICT_HIDDEN, 4096, 4096, 0},
    {"512e, writes", 512, 8192, 262144, {4096, 0, true}, 3, 0.02, VERDICT_HIDDEN, 4096, 4096, 0},
    {"16k pages", 2048, 32768, 524288, {16384, 0, false}, 3, 0.02, VERDICT_HIDDEN, 16384, 16384, 0},
    {"partition 3584 past", 512, 8192, 262144, {4096, 3584, false}, 3, 0.02, VERDICT_MISALIGNED,
        4096, 4096, 3584},
    {"partition 3584 past, writes", 512, 8192, 262144, {4096, 3584, true}, 3, 0.02,
        VERDICT_MISALIGNED, 4096, 4096, 3584},
    {"no penalty", 512, 8192, 262144, {512, 0, false}, 3, 0.02, VERDICT_NONE, 512, 512, 0},
    {"no penalty, writes", 512, 8192, 262144, {512, 0, true}, 3, 0.02, VERDICT_NONE, 512, 512, 0},
    // one pass: no measure of the noise, and a clear penalty still shows
    {"one pass", 512, 8192, 262144, {4096, 0, false}, 1, 0, VERDICT_HIDDEN, 4096, 4096, 0},
    // the default sweep tries no offset of 4096 or more: only a bound
    {"lower bound", 512, 4096, 131072, {4096, 0, false}, 3, 0.02, VERDICT_HIDDEN, {}, 4096, 0},
    {"lower bound, 16k", 512, 16384, 262144, {16384, 0, false}, 3, 0.02, VERDICT_HIDDEN, {}, 16384, 0},
    // a physical sector larger than every transfer is never crossed in part
    {"16k pages, small sweep", 512, 8192, 262144, {16384, 0, false}, 3, 0.02, VERDICT_NONE, 512, 512, 0},
    // passes that differ by +-40% hide a penalty of a third
    {"noisy", 512, 8192, 262144, {4096, 0, false}, 3, 0.4, VERDICT_INCONCLUSIVE, {}, 512, 0},
    {"noisy, no penalty", 512, 8192, 262144, {512, 0, false}, 3, 0.4, VERDICT_INCONCLUSIVE, {}, 512, 0},
    // nothing to compare: one size, at offset 0 alone
    {"one row", 512, 512, 262144, {4096, 0, false}, 3, 0.02, VERDICT_INCONCLUSIVE, {}, 512, 0},
};

namespace {

// What a disk reports: its logical, physical and minimum I/O sizes, no optimal I/O size, no alignment
// offset, and the start given.
reported_geometry disk_reports(int64_t logical, int64_t physical, int64_t start)
{
	reported_geometry g;
	g.logical = logical;
	g.physical = g.min_io = physical;
	g.opt_io = g.alignment_offset = 0;
	g.partition_start = start;
	return g;
}

drive_identity drive_named(const char *model, const char *firmware, const char *ident, std::optional<bool> rotational)
{
	drive_identity id;
	id.model = model;
	id.firmware = firmware;
	id.ident = ident;
	id.rotational = rotational;
	return id;
}

partition_info partition_at(const char *name, std::optional<int64_t> start, int64_t size,
    std::optional<int64_t> alignment_offset)
{
	partition_info p;
	p.name = name;
	p.start = start;
	p.size = size;
	p.alignment_offset = alignment_offset;
	return p;
}

// Run mode on a disk: its sekto options, passes sized from a short sweep, a read cache found, and
// the budget spent before the answer converged.
verdict_context run_mode(verdict_context r)
{
	r.sekto_args = {"-r", "-l", "512", "-h", "8k", "-t", "256k", "/dev/sdz"};
	r.synced = false;
	r.run.converged = false;
	r.run.seconds = 95;
	reread_probe p;
	p.size = 512;
	p.span = 1048064;
	p.first_tps = 150;
	p.again_tps = 600;
	r.run.reread = p;
	pass_sizing z;
	z.probe_total = 16384;
	z.probe_seconds = 0.5;
	z.segments = {{512, 32768, 262144}};
	z.pass_seconds = 8;
	z.shortest_row = 0.04;
	z.pass_limit = 60;
	z.row_floor = 0.03;
	r.run.sizing = z;
	return r;
}

// Synced writes where O_SYNC stops at the drive's cache, to a loop device over a striped array.
verdict_context over_stripes(verdict_context w)
{
	w.device = "/dev/loop1";
	w.synced = true;
	w.sync_stops_at_cache = true;
	w.reported->partition_start = 4096;
	w.origin = {};
	device_stack st;
	st.layers = {{"/dev/loop1", "loop device", "/dev/md0", 4096}};
	unfollowed_layer u;
	u.device = "/dev/md0";
	u.what = "an md raid5 array";
	u.disk = "/dev/sdz";
	st.unfollowed = u;
	w.stack = st;
	return w;
}

// Run mode's synced write-back over the named drive with its partitions, as its advice after reads gives it:
// writes that reach the medium, whose all-clear shows the granularity.
verdict_context written_back(verdict_context w)
{
	w.sekto_args = {"-s", "-r", "-w", "-l", "512", "-h", "8k", "-t", "256k", "/dev/sdz"};
	w.synced = true;
	w.run.converged = true;
	w.run.seconds = 40;
	return w;
}

// Run mode on the same disk, each pass at a place of its own 32 MiB after the last: the read cache that the
// probe found served no row, and the answer settled.
verdict_context fresh_places(verdict_context r)
{
	const uint64_t mib = 1048576;
	r.run.converged = true;
	r.run.seconds = 21;
	pass_places p;
	p.starts = {5120 * mib, 5152 * mib, 5184 * mib};
	p.room = 65536 * mib;
	p.next = 5216 * mib;
	r.run.places = p;
	return r;
}

}  // namespace

std::vector<verdict_context> contexts()
{
	std::vector<verdict_context> v(5);
	v[1].device = v[2].device = v[3].device = v[4].device = "/dev/sdz";
	v[1].mode = v[2].mode = MODE_READ;
	v[3].mode = MODE_WRITE;
	v[4].mode = MODE_READWRITE;
	v[1].reported = disk_reports(512, 512, 0);
	v[1].identity = drive_named("", "", "", std::nullopt);
	v[2].reported = disk_reports(512, 4096, 0);
	v[2].identity = drive_named("ATA WDC WD40EFRX-68N", "82.00A82", "", true);
	v[3].reported = disk_reports(512, 512, 1024);
	v[3].identity = drive_named("", "", "", std::nullopt);
	v[3].origin.backing_file = "/srv/disk.img";
	v[4].reported = disk_reports(512, 512, 0);
	v[4].identity = drive_named("Samsung SSD 870", "SVT02B6Q", "S6PNNS0T", false);
	v[4].partitions = {{partition_at("sdz1", 7 * 512, 1048576, 0), partition_at("sdz2", 2048 * 512, 1048576, 0),
	    partition_at("sdz3", std::nullopt, 0, std::nullopt)}};
	v.push_back(run_mode(v[2]));
	v.push_back(over_stripes(v[3]));
	v.push_back(written_back(v[4]));
	v.push_back(fresh_places(v[5]));
	return v;
}
