#include "known_drives.h"

#include <gtest/gtest.h>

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

std::string table(uint32_t bs, uint32_t min, uint32_t max, uint32_t total,
    const std::function<double(uint64_t, uint64_t, uint64_t)> &speed)
{
	run_settings s{};
	s.blocksize = bs;
	s.minsize = min;
	s.maxsize = max;
	s.total = total;
	std::string t = table_header();
	for (const sweep_row &r : plan_sweep(s)) {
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
    {"lower bound", 512, 4096, 131072, {4096, 0, false}, 3, 0.02, VERDICT_HIDDEN, 0, 4096, 0},
    {"lower bound, 16k", 512, 16384, 262144, {16384, 0, false}, 3, 0.02, VERDICT_HIDDEN, 0, 16384, 0},
    // a physical sector larger than every transfer is never crossed in part
    {"16k pages, small sweep", 512, 8192, 262144, {16384, 0, false}, 3, 0.02, VERDICT_NONE, 512, 512, 0},
    // passes that differ by +-40% hide a penalty of a third
    {"noisy", 512, 8192, 262144, {4096, 0, false}, 3, 0.4, VERDICT_INCONCLUSIVE, 0, 512, 0},
    {"noisy, no penalty", 512, 8192, 262144, {512, 0, false}, 3, 0.4, VERDICT_INCONCLUSIVE, 0, 512, 0},
    // nothing to compare: one size, at offset 0 alone
    {"one row", 512, 512, 262144, {4096, 0, false}, 3, 0.02, VERDICT_INCONCLUSIVE, 0, 512, 0},
};

std::vector<verdict_context> contexts()
{
	std::vector<verdict_context> v(5);
	v[1].device = v[2].device = v[3].device = v[4].device = "/dev/sdz";
	v[1].mode = v[2].mode = MODE_READ;
	v[3].mode = MODE_WRITE;
	v[4].mode = MODE_READWRITE;
	for (size_t k = 1; k < v.size(); k++)
		v[k].have_reported = v[k].have_identity = true;
	v[1].reported = {512, 512, 512, 0, 0, 0};
	v[1].identity = {"", "", "", -1};
	v[2].reported = {512, 4096, 4096, 0, 0, 0};
	v[2].identity = {"ATA WDC WD40EFRX-68N", "82.00A82", "", 1};
	v[3].reported = {512, 512, 512, 0, 0, 1024};
	v[3].identity = {"", "", "", -1};
	v[3].origin.backing_file = "/srv/disk.img";
	v[4].reported = {512, 512, 512, 0, 0, 0};
	v[4].identity = {"Samsung SSD 870", "SVT02B6Q", "S6PNNS0T", 0};
	v[4].partitions_listed = true;
	v[4].partitions = {{"sdz1", 7 * 512, 1048576, 0, {}}, {"sdz2", 2048 * 512, 1048576, 0, {}}, {"sdz3", -1, 0, -1, {}}};
	// run mode on a disk: its sekto options, passes sized from a short sweep, a read cache found, and
	// the budget spent before the answer settled
	verdict_context r = v[2];
	r.sekto_args = {"-r", "-l", "512", "-h", "8k", "-t", "256k", "/dev/sdz"};
	r.synced = false;
	r.run.until_settled = true;
	r.run.settled = false;
	r.run.seconds = 95;
	r.run.reread = reread_probe{512, 1048064, 150, 600};
	r.run.sizing = pass_sizing{16384, 0.5, 262144, 8, 0.04};
	v.push_back(r);
	// synced writes where O_SYNC stops at the drive's cache, to a loop device over a striped array
	verdict_context w = v[3];
	w.device = "/dev/loop1";
	w.synced = true;
	w.sync_stops_at_cache = true;
	w.reported.partition_start = 4096;
	w.origin = {};
	device_stack st{};
	st.layers = {{"/dev/loop1", "loop device", "/dev/md0", 4096}};
	st.unfollowed = unfollowed_layer{"/dev/md0", "an md raid5 array", "/dev/sdz"};
	w.stack = st;
	v.push_back(w);
	return v;
}
