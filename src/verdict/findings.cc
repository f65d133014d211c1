// The findings: what the judgement means beside what the system reports of
// the device, derived once, so that the text, the JSON and the chart state
// the same facts and each statement holds for every answer the sweep allows.
#include <algorithm>
#include <cmath>

#include "verdict.h"

namespace {

// The smallest physical sector that drives hide behind smaller logical ones.
const uint64_t common_hidden_sector = 4096;

bool found(const judgement &j)
{
	return j.kind == VERDICT_HIDDEN || j.kind == VERDICT_MISALIGNED;
}

// The start of a device judged alone, with no penalty measured or none settled, whose swept
// offsets all miss the boundaries of the common hidden sectors and of the
// reported physical one: its rows then all pay alike, and the sweep cannot see them.
uint64_t unjudged_boundary(const judgement &j, const verdict_context &c, int64_t start)
{
	if (start <= 0 || c.partitions_listed || found(j))
		return 0;
	uint64_t b = std::max<uint64_t>(common_hidden_sector,
	    c.reported.physical > 0 ? static_cast<uint64_t>(c.reported.physical) : 0);
	for (const judged_row &r : j.rows)
		if ((static_cast<uint64_t>(start) + r.offset) % b == 0)
			return 0;
	return b;
}

// Whether the system traced layers under the device: a partition, a loop device, and anything above them.
bool layered(const verdict_context &c)
{
	return c.stack && (!c.stack->layers.empty() || c.stack->unfollowed);
}

// The whole disk under the device, where the system names one; "" for a whole disk or a file.
std::string disk_under(const verdict_context &c)
{
	if (!layered(c))
		return c.origin.disk;
	if (c.stack->unfollowed)
		return c.stack->unfollowed->disk;
	return c.stack->bottom_is_file ? "" : c.stack->bottom;
}

report_comparison compare_reported(const judgement &j, int64_t physical)
{
	if (physical <= 0)
		return REPORT_NONE;
	uint64_t phys = static_cast<uint64_t>(physical);
	// beside a bound, only a smaller sector is known to differ from what the drive pays at
	if (found(j) && j.granularity == 0)
		return phys < j.at_least ? REPORT_HIDES : REPORT_WITHIN_BOUND;
	if (found(j))
		return phys < j.at_least ? REPORT_HIDES : phys == j.at_least ? REPORT_MATCHES : REPORT_LARGER;
	if (j.kind == VERDICT_NONE && phys > j.sector)
		return REPORT_UNSEEN;
	return REPORT_NONE;
}

// The flags of the transfer mode, as sekto takes them; writes with -s, so that
// each reaches the medium rather than the drive's write cache.
std::vector<std::string> mode_flags(transfer_mode m)
{
	switch (m) {
	case MODE_READ:
		return {"-r"};
	case MODE_WRITE:
		return {"-w", "-s"};
	case MODE_READWRITE:
		return {"-r", "-w", "-s"};
	case MODE_UNKNOWN:
		break;
	}
	return {};
}

std::vector<std::string> size_words(uint64_t l, uint64_t h, uint64_t t)
{
	return {"-l", size_text(l), "-h", size_text(h), "-t", size_text(t)};
}

// The run-mode command, with sekto-verdict's options given, that sweeps target with the sweep's sizes
// and the transfers that flags choose.
std::vector<std::string> run_words(const std::vector<std::string> &options, const std::vector<std::string> &flags,
    const judgement &j, const std::string &target)
{
	std::vector<std::string> w = {"sekto-verdict", "-x"}, sizes = size_words(j.shape.minsize, j.shape.maxsize,
	                                                          j.shape.total);
	w.insert(w.end(), options.begin(), options.end());
	w.push_back("--");
	w.insert(w.end(), flags.begin(), flags.end());
	w.insert(w.end(), sizes.begin(), sizes.end());
	w.push_back(target);
	return w;
}

std::string device_or_placeholder(const verdict_context &c)
{
	return c.device.empty() ? "DEVICE" : c.device;
}

// The whole disk that the device is or lies on through every layer, as a write-back sweep names it.
std::string whole_disk(const findings &f)
{
	return !f.disk.empty() ? f.disk : f.c.device.empty() ? "DISK" : f.c.device;
}

// The run-mode command that measures the sweep again, with a time budget of minutes where not 0.
std::vector<std::string> again_words(const judgement &j, const verdict_context &c, int minutes)
{
	std::vector<std::string> options;

	if (minutes > 0)
		options = {"-b", std::to_string(minutes) + "m"};
	if (c.sekto_args.empty())
		return run_words(options, mode_flags(c.mode), j, device_or_placeholder(c));
	std::vector<std::string> w = {"sekto-verdict", "-x"};
	w.insert(w.end(), options.begin(), options.end());
	w.push_back("--");
	w.insert(w.end(), c.sekto_args.begin(), c.sekto_args.end());
	return w;
}

// The sekto command that settles what the sweep left open, in its mode.
std::vector<std::string> settle_words(const judgement &j, const verdict_context &c, settle_kind how, int64_t physical)
{
	uint64_t l = j.shape.minsize, h = j.shape.maxsize;
	bool longer = false;

	switch (how) {
	case SETTLE_BOUND:
		l = j.at_least;
		h = 2 * j.at_least;
		break;
	case SETTLE_LONGER:
		longer = true;
		break;
	case SETTLE_WIDER:
		h = std::min<uint64_t>(4 * h, 2147483648u);
		break;
	case SETTLE_REPORTED:
		h = std::min<uint64_t>(2 * static_cast<uint64_t>(physical), 2147483648u);
		break;
	case SETTLE_NONE:
	case SETTLE_DISK:
	case SETTLE_QUIET:
	case SETTLE_BUDGET:
	case SETTLE_PAST_CACHE:
		return {};
	}
	if (h == 0)
		return {};
	// four times the sweep's total, or a total that the largest size divides: the sweep's own, else 32 of it
	uint64_t t = longer ? std::min<uint64_t>(4 * static_cast<uint64_t>(j.shape.total), 2147483648u)
	    : j.shape.total % h == 0 ? j.shape.total : std::min<uint64_t>(32 * h, 2147483648u);
	std::vector<std::string> w = {"sekto"}, flags = mode_flags(c.mode), sizes = size_words(l, h, t);
	w.insert(w.end(), flags.begin(), flags.end());
	w.insert(w.end(), sizes.begin(), sizes.end());
	w.push_back(device_or_placeholder(c));
	return w;
}

void settle(findings &f, int64_t physical)
{
	const judgement &j = f.j;

	if (j.kind == VERDICT_INCONCLUSIVE && j.why == REASON_READ_CACHE)
		f.settle = SETTLE_PAST_CACHE;
	else if (j.kind == VERDICT_INCONCLUSIVE && j.why == REASON_ONE_ROW)
		f.settle = SETTLE_QUIET;
	else if (j.kind == VERDICT_INCONCLUSIVE && j.why == REASON_UNSETTLED)
		f.settle = SETTLE_BUDGET;
	else if (j.kind == VERDICT_INCONCLUSIVE)
		f.settle = j.more_data_helps ? SETTLE_LONGER : SETTLE_WIDER;
	else if (j.kind == VERDICT_HIDDEN && j.granularity == 0)
		f.settle = SETTLE_BOUND;
	else if (f.reported == REPORT_UNSEEN && j.shape.maxsize < physical)
		f.settle = SETTLE_REPORTED;
	f.settle_command = settle_words(j, f.c, f.settle, physical);
	if (f.settle == SETTLE_LONGER)
		f.more_passes = std::max(5, 2 * j.passes);
	// twice the time the passes took, in minutes: 10 at least, and no more than -b takes
	if (f.settle == SETTLE_BUDGET)
		f.budget_minutes = static_cast<int>(std::min(1440L, std::max(10L, std::lround(f.c.run.seconds / 30))));
	if (f.settle == SETTLE_QUIET || f.settle == SETTLE_BUDGET)
		f.settle_command = again_words(j, f.c, f.settle == SETTLE_BUDGET ? f.budget_minutes : 0);
	// reads written back keep the data, and their synced writes pay on the medium whatever the read cache holds
	if (f.settle == SETTLE_PAST_CACHE)
		f.settle_command = run_words({}, mode_flags(MODE_READWRITE), j, whole_disk(f));
	f.settle_destroys = !f.settle_command.empty() && f.c.mode == MODE_WRITE;
	if (f.start_unjudged != 0 || f.start_unfollowed) {
		std::string disk = !f.disk.empty() ? f.disk : f.c.origin.backing_disk;
		f.disk_command = run_words({"-p"}, {}, j, disk.empty() ? "DRIVE" : disk);
	}
}

// Alignment on b bytes, or on at least b: what is right whatever the boundary
// really is, within what was measured.
void align(findings &f, uint64_t b, bool at_least)
{
	f.fs_block = b;
	if (!at_least) {
		f.advice = ADVICE_ALIGN;
		f.align_to = b;
	} else if (b > 1048576) {
		f.advice = ADVICE_ALIGN_MULTIPLE;
		f.align_to = b;
	} else {
		f.advice = ADVICE_ALIGN_BOUND;
		f.align_to = 1048576;
	}
}

void advise(findings &f, int64_t physical)
{
	const judgement &j = f.j;

	switch (j.kind) {
	case VERDICT_NONE:
		if (f.start_unjudged != 0 || f.start_unfollowed) {
			f.advice = ADVICE_SWEEP_DISK;
		} else if (f.reported == REPORT_UNSEEN) {
			f.advice = ADVICE_FOLLOW_REPORTED;
			f.align_to = f.fs_block = static_cast<uint64_t>(physical);
		} else {
			f.advice = ADVICE_NO_COST;
			f.align_to = 1048576;
			f.fs_block = j.sector;
		}
		// reads often hide what a write's read-modify-write pays: the write-back sweep of the whole disk
		// keeps its data and shows it; -w on a scratch device shows it and destroys the data
		if (f.c.mode == MODE_READ || f.c.mode == MODE_UNKNOWN) {
			f.write_back_check = run_words({}, mode_flags(MODE_READWRITE), j, whole_disk(f));
			f.zero_write_check = run_words({}, mode_flags(MODE_WRITE), j, "SCRATCH");
		}
		break;
	case VERDICT_HIDDEN:
	case VERDICT_MISALIGNED:
		align(f, j.at_least, j.granularity == 0);
		break;
	case VERDICT_INCONCLUSIVE:
		f.advice = ADVICE_NONE;
		break;
	}
}

}  // namespace

findings derive_findings(const judgement &j, const verdict_context &c, const std::string &version)
{
	findings f{};
	int64_t physical = c.have_reported ? c.reported.physical : -1;

	f.j = j;
	f.c = c;
	f.version = version;
	f.start = layered(c) ? c.stack->start.value_or(-1) : c.have_reported ? c.reported.partition_start : -1;
	f.disk = disk_under(c);
	if (layered(c) && !c.partitions_listed) {
		f.layers = c.stack->layers;
		f.unfollowed = c.stack->unfollowed;
		f.chain_named = f.layers.size() > 1 || f.unfollowed ||
		    (f.layers[0].kind != "partition" && f.layers[0].kind != "loop device");
	}
	if (found(j)) {
		f.boundary = j.at_least;
		f.boundary_at_least = j.granularity == 0;
		f.boundary_from = j.granularity != 0 ? BOUNDARY_MEASURED : BOUNDARY_BOUND;
	} else if (j.kind == VERDICT_NONE) {
		f.boundary = std::max<uint64_t>(j.sector, physical > 0 ? static_cast<uint64_t>(physical) : 0);
		f.boundary_from = f.boundary > j.sector ? BOUNDARY_REPORTED : BOUNDARY_SECTOR;
	} else {
		f.boundary_from = BOUNDARY_UNKNOWN;
	}
	f.start_unjudged = unjudged_boundary(j, c, f.start);
	f.start_unfollowed = layered(c) && c.stack->unfollowed && !c.partitions_listed && !found(j);
	f.granularity_known = f.start_unjudged == 0 && !f.start_unfollowed &&
	    (j.kind == VERDICT_NONE || (found(j) && j.granularity != 0));
	if (j.kind == VERDICT_MISALIGNED) {
		for (const judged_row &r : j.rows)
			f.fast_offset_swept = f.fast_offset_swept || r.offset == j.fast_offset;
		if (f.start >= 0 && j.granularity != 0) {
			f.start_past = static_cast<uint64_t>(f.start) % j.granularity;
			f.start_is_misalignment = f.start_past == j.misalignment;
		}
	}
	// beside a bound, the start against each boundary the bound allows, up to 4096 at least
	if (found(j) && j.granularity == 0 && f.start > 0 && !c.partitions_listed)
		for (uint64_t b = j.at_least; b <= std::max<uint64_t>(common_hidden_sector, 2 * j.at_least); b *= 2)
			f.start_against.emplace_back(b, static_cast<uint64_t>(f.start) % b);
	f.reported = compare_reported(j, physical);
	settle(f, physical);
	advise(f, physical);
	bool writes = c.mode == MODE_WRITE || c.mode == MODE_READWRITE;
	f.write_cache_unpassed = c.sync_stops_at_cache && (writes || !f.write_back_check.empty());
	f.write_cache_may_hide = j.kind == VERDICT_NONE &&
	    (c.mode == MODE_UNKNOWN || (writes && (!c.synced.value_or(false) || c.sync_stops_at_cache)));
	if (c.partitions_listed)
		f.partitions = judge_partitions(f.boundary, f.boundary_at_least, found(j) ? j.misalignment : 0, c.partitions);
	return f;
}
