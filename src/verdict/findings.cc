// The findings: what the judgement means beside what the system reports of
// the device, derived once, so that the text, the JSON and the chart state
// the same facts and each statement holds for every answer the sweep allows.
#include "findings.h"

#include <algorithm>
#include <cmath>

#include "convergence.h"
#include "places.h"
#include "reasons.h"
#include "run.h"
#include "sweep.h"
#include "wording.h"

namespace {

// The smallest physical sector that drives hide behind smaller logical ones.
const uint64_t common_hidden_sector = 4096;

// The physical sector that the system reports, where it reports one.
std::optional<int64_t> reported_physical(const verdict_context &c)
{
	return c.reported ? c.reported->physical : std::nullopt;
}

// The reported physical sector in bytes where it is one, else 0. value_or, rather than a test and a
// dereference, never reads the bytes of an empty optional, which an optimiser may fold into one branch.
uint64_t physical_or_zero(const verdict_context &c)
{
	int64_t p = reported_physical(c).value_or(0);
	return p > 0 ? static_cast<uint64_t>(p) : 0;
}

// The start of a device judged alone, with no penalty measured or none settled, whose swept
// offsets all miss the boundaries of the common hidden sectors and of the
// reported physical one: its rows then all pay alike, and the sweep cannot see them.
std::optional<uint64_t> unjudged_boundary(const judgement &j, const verdict_context &c, std::optional<int64_t> start)
{
	if (start.value_or(0) <= 0 || c.partitions || penalty_found(j))
		return std::nullopt;
	uint64_t b = std::max<uint64_t>(common_hidden_sector, physical_or_zero(c));
	for (const judged_row &r : j.rows)
		if ((static_cast<uint64_t>(*start) + r.offset) % b == 0)
			return std::nullopt;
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

// Whether writes may have stopped in the drive's write cache: made without O_SYNC, or where O_SYNC stops there.
bool writes_may_stop_at_cache(const verdict_context &c)
{
	bool writes = c.mode == MODE_WRITE || c.mode == MODE_READWRITE;
	return writes && (!c.synced.value_or(false) || c.sync_stops_at_cache);
}

// Why a sweep in which no offset paid shows no physical sector all the same: a drive that reads ahead, or
// keeps whole physical sectors in its cache, serves reads alike wherever they start; tables need not say
// what they did; and a write cache takes writes at once. None for writes that reached the medium, which
// pay wherever they cover a physical sector in part.
std::optional<granularity_gap> unshown_by_mode(const verdict_context &c)
{
	if (c.mode == MODE_READ)
		return GAP_READS;
	if (c.mode == MODE_UNKNOWN)
		return GAP_MODE_UNKNOWN;
	return writes_may_stop_at_cache(c) ? std::optional<granularity_gap>(GAP_WRITE_CACHE) : std::nullopt;
}

report_comparison compare_reported(const judgement &j, uint64_t phys)
{
	if (phys == 0)
		return REPORT_NONE;
	// beside a bound, only a smaller sector is known to differ from what the drive pays at
	if (penalty_found(j) && !j.granularity)
		return phys < j.at_least ? REPORT_HIDES : REPORT_WITHIN_BOUND;
	if (penalty_found(j))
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

// sekto's options for sizes l to h, with -t t where t is given.
std::vector<std::string> size_words(uint64_t l, uint64_t h, std::optional<uint64_t> t)
{
	std::vector<std::string> w = {"-l", size_text(l), "-h", size_text(h)};
	if (t) {
		w.push_back("-t");
		w.push_back(size_text(*t));
	}
	return w;
}

// The run-mode command, with sekto-verdict's options given, that sweeps target with the sweep's sizes
// and the transfers that flags choose; without -t where run mode gave each size a total of its own, so that
// it does so again, as no one total stands for them.
std::vector<std::string> run_words(const std::vector<std::string> &options, const std::vector<std::string> &flags,
    const findings &f, const std::string &target)
{
	const sweep_shape &shape = f.shape;
	std::vector<std::string> w = {"sekto-verdict", "-x"},
	    sizes = size_words(shape.minsize, shape.maxsize,
	        f.run_per_total ? std::nullopt : std::optional<uint64_t>(shape.total));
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
	return !f.start.disk.empty() ? f.start.disk : f.c.device.empty() ? "DISK" : f.c.device;
}

// The run-mode command that measures the sweep again, with a time budget of minutes where given.
std::vector<std::string> again_words(const findings &f, std::optional<int> minutes)
{
	std::vector<std::string> options;

	if (minutes)
		options = {"-b", std::to_string(*minutes) + "m"};
	if (f.c.sekto_args.empty())
		return run_words(options, mode_flags(f.c.mode), f, device_or_placeholder(f.c));
	std::vector<std::string> w = {"sekto-verdict", "-x"};
	w.insert(w.end(), options.begin(), options.end());
	w.push_back("--");
	w.insert(w.end(), f.c.sekto_args.begin(), f.c.sekto_args.end());
	return w;
}

// The sizes of the sekto command that settles what the sweep left open, as -l, -h and -t; none where
// the question is not one of sizes.
std::optional<sweep_shape> settle_sizes(const findings &f, std::optional<int64_t> physical)
{
	uint64_t l = f.shape.minsize, h = f.shape.maxsize;
	bool longer = false;

	switch (f.settle) {
	case SETTLE_BOUND:
		l = f.at_least;
		h = 2 * f.at_least;
		break;
	case SETTLE_LONGER:
		longer = true;
		break;
	case SETTLE_WIDER:
		h = std::min<uint64_t>(4 * h, 2147483648u);
		break;
	case SETTLE_REPORTED:
		h = std::min<uint64_t>(2 * static_cast<uint64_t>(physical.value_or(0)), 2147483648u);
		break;
	default:
		return std::nullopt;
	}
	if (h == 0)
		return std::nullopt;
	// four times the sweep's total (its largest, where its sizes had totals of their own), or a total that the
	// largest size divides: the sweep's own, else 32 of it
	uint64_t t = longer ? std::min<uint64_t>(4 * static_cast<uint64_t>(f.shape.total), 2147483648u)
	    : f.shape.total % h == 0 ? f.shape.total : std::min<uint64_t>(32 * h, 2147483648u);
	sweep_shape z = f.shape;
	z.minsize = static_cast<uint32_t>(l);
	z.maxsize = static_cast<uint32_t>(h);
	z.total = static_cast<uint32_t>(t);
	return z;
}

// The bytes that the sweep of shape z reads from byte 0, or with -o lays out from its place.
uint64_t sweep_length(const sweep_shape &z, bool placed)
{
	run_settings s{};

	s.blocksize = z.blocksize;
	s.minsize = z.minsize;
	s.maxsize = z.maxsize;
	s.total = z.total;
	if (placed)
		s.place = 0;
	return s.blocksize == 0 || resolve_sizes(s) != SIZES_OK ? 0 : sweep_end(plan_sweep(s));
}

// Where the sweep of shape z reads bytes that neither run mode's steps nor the table's own sweep from
// byte 0 read; none where run mode's passes had no fresh place left, or the device cannot hold it.
std::optional<uint64_t> fresh_place(const findings &f, const sweep_shape &z)
{
	std::optional<uint64_t> place;
	if (f.c.run.places) {
		place = f.c.run.places->next;
	} else {
		uint64_t spacing = place_spacing(z.maxsize), read = sweep_length(f.shape, false);
		if (read > 0)
			place = (read + spacing - 1) / spacing * spacing;
	}
	const std::optional<reported_geometry> &g = f.c.reported;
	if (place && g && g->size && *place + sweep_length(z, true) > static_cast<uint64_t>(*g->size))
		return std::nullopt;
	return place;
}

// The sekto command that settles what the sweep left open, in its mode, at a place that nothing read.
std::vector<std::string> settle_words(findings &f, std::optional<int64_t> physical)
{
	std::optional<sweep_shape> z = settle_sizes(f, physical);
	if (!z)
		return {};
	std::vector<std::string> w = {"sekto"}, flags = mode_flags(f.c.mode), sizes = size_words(z->minsize, z->maxsize,
	    z->total);
	w.insert(w.end(), flags.begin(), flags.end());
	w.insert(w.end(), sizes.begin(), sizes.end());
	f.settle_place = fresh_place(f, *z);
	if (f.settle_place)
		w.insert(w.end(), {"-o", size_text(*f.settle_place)});
	w.push_back(device_or_placeholder(f.c));
	return w;
}

// What kind of run settles what the judgement leaves open.
settle_kind settle_kind_of(const judgement &j, const findings &f, std::optional<int64_t> physical)
{
	if (j.kind == VERDICT_INCONCLUSIVE && j.why == REASON_READ_CACHE)
		return SETTLE_PAST_CACHE;
	if (j.kind == VERDICT_INCONCLUSIVE && j.why == REASON_CACHE_HELD)
		return SETTLE_AGAIN;
	if (j.kind == VERDICT_INCONCLUSIVE && j.why == REASON_ONE_ROW)
		return SETTLE_QUIET;
	if (j.kind == VERDICT_INCONCLUSIVE && j.why == REASON_UNCONVERGED)
		return SETTLE_BUDGET;
	if (j.kind == VERDICT_INCONCLUSIVE)
		return j.more_data_helps ? SETTLE_LONGER : SETTLE_WIDER;
	if (j.kind == VERDICT_HIDDEN && !j.granularity)
		return SETTLE_BOUND;
	if (f.reported == REPORT_UNSEEN && f.shape.maxsize < physical.value_or(0))
		return SETTLE_REPORTED;
	return SETTLE_NONE;
}

// The run that settles what the judgement leaves open, and the sweep of the disk where the start is unjudged.
void settle(findings &f, const judgement &j, std::optional<int64_t> physical)
{
	f.settle = settle_kind_of(j, f, physical);
	f.settle_command = settle_words(f, physical);
	if (f.settle == SETTLE_LONGER)
		f.more_passes = std::max(5, 2 * j.passes);
	// twice the time the passes took, in minutes: 10 at least, and no more than -b takes
	if (f.settle == SETTLE_BUDGET)
		f.budget_minutes = static_cast<int>(std::min(1440L, std::max(10L, std::lround(f.c.run.seconds / 30))));
	if (f.settle == SETTLE_QUIET || f.settle == SETTLE_BUDGET || f.settle == SETTLE_AGAIN)
		f.settle_command = again_words(f, f.budget_minutes);
	// reads written back keep the data, and their synced writes pay on the medium whatever the read cache holds
	if (f.settle == SETTLE_PAST_CACHE)
		f.settle_command = run_words({}, mode_flags(MODE_READWRITE), f, whole_disk(f));
	f.settle_destroys = !f.settle_command.empty() && f.c.mode == MODE_WRITE;
	if (!f.start.judged) {
		std::string disk = !f.start.disk.empty() ? f.start.disk : f.c.origin.backing_disk;
		f.start.disk_command = run_words({"-p"}, {}, f, disk.empty() ? "DRIVE" : disk);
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

// With no penalty measured: sweep the disk, follow the reported sector, or the usual alignment; and the
// sweeps that clear writes where only reads were measured.
void advise_without_penalty(findings &f, std::optional<int64_t> physical)
{
	if (!f.start.judged) {
		f.advice = ADVICE_SWEEP_DISK;
	} else if (f.reported == REPORT_UNSEEN) {
		f.advice = ADVICE_FOLLOW_REPORTED;
		f.align_to = f.fs_block = static_cast<uint64_t>(physical.value_or(0));
	} else if (unshown_by_mode(f.c)) {
		// a sweep that could not show a cost clears nothing: the sector that drives most often hide is safe
		f.advice = ADVICE_UNCLEARED;
		f.align_to = 1048576;
		f.fs_block = std::max<uint64_t>(f.sector, common_hidden_sector);
	} else {
		f.advice = ADVICE_NO_COST;
		f.align_to = 1048576;
		f.fs_block = f.sector;
	}
	// reads often hide what a write's read-modify-write pays: the write-back sweep of the whole disk
	// keeps its data and shows it; -w on a scratch device shows it and destroys the data
	if (f.c.mode == MODE_READ || f.c.mode == MODE_UNKNOWN) {
		f.write_back_check = run_words({}, mode_flags(MODE_READWRITE), f, whole_disk(f));
		f.zero_write_check = run_words({}, mode_flags(MODE_WRITE), f, "SCRATCH");
	}
}

void advise(findings &f, const judgement &j, std::optional<int64_t> physical)
{
	switch (j.kind) {
	case VERDICT_NONE:
		advise_without_penalty(f, physical);
		break;
	case VERDICT_HIDDEN:
	case VERDICT_MISALIGNED:
		align(f, j.at_least, !j.granularity);
		break;
	case VERDICT_INCONCLUSIVE:
		f.advice = ADVICE_NONE;
		break;
	}
}

// The boundary that the options of the user's tools should suit, where the advice names one: the one
// measured, its bound, the reported physical sector, or with no cost at all the 4096-byte sectors that
// drives most often hide, which suit the logical sector too.
std::optional<tool_boundary> tools_boundary(const findings &f)
{
	tool_boundary b;

	b.sector = f.sector;
	b.page = f.c.page_size;
	b.align_to = f.align_to;
	b.disk_offset = f.disk_offset.value_or(0);
	switch (f.advice) {
	case ADVICE_ALIGN:
	case ADVICE_FOLLOW_REPORTED:
		b.bytes = f.fs_block.value_or(0);
		break;
	case ADVICE_ALIGN_BOUND:
	case ADVICE_ALIGN_MULTIPLE:
		b.bytes = f.fs_block.value_or(0);
		b.at_least = true;
		break;
	case ADVICE_UNCLEARED:
	case ADVICE_NO_COST:
		b.bytes = std::max<uint64_t>(f.sector, common_hidden_sector);
		break;
	default:
		return std::nullopt;
	}
	return b;
}

// The options of the user's tools for the boundary advised, and where the disk's partitions would start
// on the alignment advised: each one off the boundary, and the next after the last.
void name_tools(findings &f, const judgement &j)
{
	f.tools_for = tools_boundary(f);
	if (f.tools_for)
		f.tools = tool_settings(*f.tools_for);
	// beside a bound, a misalignment is known only against the bound, not against the alignment advised
	if (!f.tools_for || !f.partitions || !f.align_to || (f.boundary_at_least && j.misalignment != 0))
		return;
	place_partitions(*f.partitions, *f.align_to, f.sector);
	std::optional<uint64_t> end;
	for (const partition_verdict &v : *f.partitions)
		if (!v.part.built && v.part.start && v.part.size)
			end = std::max(end.value_or(0), static_cast<uint64_t>(*v.part.start + *v.part.size));
	if (!end)
		return;
	// a start at or past the disk's end leaves no room for a partition after the last
	uint64_t next = aligned_at_or_after(*end, *f.align_to, penalty_found(j) ? j.misalignment : 0);
	std::optional<int64_t> size = f.c.reported ? f.c.reported->size : std::nullopt;
	if (!size || next < static_cast<uint64_t>(*size)) {
		f.next_start = disk_start{};
		f.next_start->byte = next;
		f.next_start->sector = next / std::max<uint64_t>(f.sector, 1);
	}
}

// Where a misalignment measured lies in the disk itself rather than in the device's start on it: the disk's
// own byte 0 lies past the boundary, as on a drive that shifts its sectors; known only with the start known.
std::optional<uint64_t> disk_offset_of(const judgement &j, const start_finding &s)
{
	if (j.kind != VERDICT_MISALIGNED || !j.granularity || s.byte.value_or(-1) < 0)
		return std::nullopt;
	uint64_t b = *j.granularity, off = (j.misalignment + b - static_cast<uint64_t>(*s.byte) % b) % b;
	return off != 0 ? std::optional<uint64_t>(off) : std::nullopt;
}

// The numbers of the judgement that the outputs state as they are.
void copy_measurement(findings &f, const judgement &j)
{
	f.verdict = j.kind;
	f.headline = verdict_headline(j, f.c.mode);
	f.sector = j.sector;
	f.shape = j.shape;
	f.passes = j.passes;
	f.noise = j.noise;
	f.threshold = j.threshold;
	f.penalty = j.penalty;
	f.penalty_per_sector = j.penalty_per_sector;
	f.misfit = j.misfit;
	f.rows = j.rows;
	f.disturbed = j.disturbed;
	f.held = j.why == REASON_CACHE_HELD ? j.held_rows : 0;
	f.rows_untimed = f.c.run.sizing && f.c.run.sizing->shortest_row < shortest_timed_row;
	f.at_least = j.at_least;
	f.misalignment = j.misalignment;
	if (penalty_found(j))
		f.measured = j.granularity;
}

// Why the verdict is inconclusive, with the row and the explanations that the reason names.
std::optional<inconclusive_finding> reason_of(const judgement &j)
{
	if (j.kind != VERDICT_INCONCLUSIVE)
		return std::nullopt;
	inconclusive_finding r;
	r.code = j.why;
	r.text = reason_text(j);
	if (j.deciding_row && *j.deciding_row < j.rows.size())
		r.row = j.deciding_row;
	if (j.why == REASON_OPEN_PENALTY) {
		r.explanations = {j.rival};
		r.open_penalty = j.open_penalty;
	}
	if (j.why == REASON_RIVALS_CLOSE || j.why == REASON_RIVALS_UNTOLD || j.why == REASON_ONE_ROW)
		r.explanations = {j.answer, j.rival};
	r.more_data_helps = j.more_data_helps;
	return r;
}

// Where the device starts on its disk through every layer, and whether the sweep can judge that start.
start_finding start_of(const judgement &j, const verdict_context &c)
{
	start_finding s;

	s.byte = layered(c) ? c.stack->start : c.reported ? c.reported->partition_start : std::nullopt;
	s.disk = disk_under(c);
	if (layered(c) && !c.partitions) {
		s.layers = c.stack->layers;
		s.unfollowed = c.stack->unfollowed;
		s.chain_named = s.layers.size() > 1 || s.unfollowed ||
		    (s.layers[0].kind != "partition" && s.layers[0].kind != "loop device");
	}
	s.unjudged = unjudged_boundary(j, c, s.byte);
	s.unfollowed_unjudged = layered(c) && c.stack->unfollowed && !c.partitions && !penalty_found(j);
	s.judged = !s.unjudged && !s.unfollowed_unjudged;
	if (j.kind == VERDICT_MISALIGNED && j.granularity) {
		s.past = 0;
		if (s.byte.value_or(-1) >= 0) {
			s.past = static_cast<uint64_t>(*s.byte) % *j.granularity;
			s.is_misalignment = s.past == j.misalignment;
		}
	}
	// beside a bound, the start against each boundary the bound allows, up to 4096 at least
	if (penalty_found(j) && !j.granularity && s.byte.value_or(0) > 0 && !c.partitions)
		for (uint64_t b = j.at_least; b <= std::max<uint64_t>(common_hidden_sector, 2 * j.at_least); b *= 2)
			s.against_bound.emplace_back(b, static_cast<uint64_t>(*s.byte) % b);
	return s;
}

// The granularity that the sweep shows, or why it shows none.
void granularity_of(findings &f, const judgement &j)
{
	if (f.start.judged && j.kind == VERDICT_NONE) {
		f.gap = unshown_by_mode(f.c);
		if (!f.gap)
			f.granularity = j.sector;
		const std::optional<drive_identity> &id = f.c.identity;
		f.hard_disk_reads_ahead = f.gap == GAP_READS && id && id->rotational.value_or(false);
		return;
	}
	if (f.start.judged && penalty_found(j) && j.granularity)
		f.granularity = j.granularity;
	else if (j.kind == VERDICT_INCONCLUSIVE)
		f.gap = GAP_INCONCLUSIVE;
	else if (f.start.unjudged)
		f.gap = GAP_START_OFF_BOUNDARY;
	else if (f.start.unfollowed_unjudged)
		f.gap = GAP_START_UNKNOWN;
	else
		f.gap = GAP_BOUND;
}

// The boundary in force: the one measured, its bound, or the larger of the logical and reported sectors.
void boundary_of(findings &f, const judgement &j)
{
	if (penalty_found(j)) {
		f.boundary = j.at_least;
		f.boundary_at_least = !j.granularity;
		f.boundary_from = j.granularity ? BOUNDARY_MEASURED : BOUNDARY_BOUND;
	} else if (j.kind == VERDICT_NONE) {
		uint64_t reported = std::max<uint64_t>(j.sector, physical_or_zero(f.c));
		// a sweep that cannot show a cost leaves the sector that drives most often hide in force
		f.boundary = unshown_by_mode(f.c) ? std::max(reported, common_hidden_sector) : reported;
		f.boundary_from = *f.boundary > reported ? BOUNDARY_SAFE
		    : reported > j.sector               ? BOUNDARY_REPORTED
		                                        : BOUNDARY_SECTOR;
	} else {
		f.boundary_from = BOUNDARY_UNKNOWN;
	}
}

// Whether the drive's write cache may have taken the writes, and whether O_SYNC passes it.
void weigh_write_cache(findings &f, const judgement &j)
{
	const verdict_context &c = f.c;
	bool writes = c.mode == MODE_WRITE || c.mode == MODE_READWRITE;

	f.write_cache_unpassed = c.sync_stops_at_cache && (writes || !f.write_back_check.empty());
	f.write_cache_may_hide = j.kind == VERDICT_NONE && (c.mode == MODE_UNKNOWN || writes_may_stop_at_cache(c));
	if (c.run.reread)
		f.reread_served = served_from_cache(*c.run.reread);
	f.passes_fresh = passes_read_fresh(c.run);
}

// The disk's partitions, judged against the boundary in force from where the disk's own boundaries fall.
void judge_disk_partitions(findings &f, const judgement &j)
{
	if (!f.c.partitions)
		return;
	std::optional<disk_boundary> b;
	if (f.boundary) {
		b = disk_boundary{};
		b->bytes = *f.boundary;
		b->is_bound = f.boundary_at_least;
		b->misalignment = penalty_found(j) ? j.misalignment : 0;
	}
	f.partitions = judge_partitions(b, *f.c.partitions);
	price_partitions(*f.partitions, j.rows, penalty_found(j));
}

}  // namespace

findings derive_findings(const judgement &j, const verdict_context &c, const std::string &version)
{
	findings f;
	std::optional<int64_t> physical = reported_physical(c);

	f.c = c;
	f.version = version;
	f.run_per_total = run_per_total(c.run);
	copy_measurement(f, j);
	f.reason = reason_of(j);
	f.start = start_of(j, c);
	granularity_of(f, j);
	if (j.kind == VERDICT_MISALIGNED) {
		f.fast_offset = j.fast_offset;
		for (const judged_row &r : j.rows)
			f.fast_offset_swept = f.fast_offset_swept || r.offset == j.fast_offset;
	}
	boundary_of(f, j);
	f.reported = compare_reported(j, physical_or_zero(c));
	settle(f, j, physical);
	advise(f, j, physical);
	f.disk_offset = disk_offset_of(j, f.start);
	weigh_write_cache(f, j);
	judge_disk_partitions(f, j);
	name_tools(f, j);
	return f;
}
