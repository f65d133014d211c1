// The findings in words: what the sweep shows, what the system reports beside
// it, what to do about it, and a compact table of relative speeds. Every
// sentence renders a finding; none derives a fact of its own.
#include "render.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "findings.h"
#include "wording.h"

namespace {

std::string num(uint64_t v)
{
	return std::to_string(v);
}

// The command that settles what the sweep left open, and what it destroys when it repeats -w.
std::string settling_command(const findings &f)
{
	return joined_words(f.settle_command) + (f.settle_destroys ? " (-w destroys the data at every swept offset)" : "");
}

// "(reads, 3 passes, noise 1%)"
std::string conditions(const findings &f)
{
	std::string s = "(";

	if (f.c.mode != MODE_UNKNOWN)
		s += std::string(mode_words(f.c.mode)) + ", ";
	s += num(static_cast<uint64_t>(f.passes)) + (f.passes == 1 ? " pass, " : " passes, ");
	s += !f.noise ? "noise unknown" : "noise " + percent(*f.noise);
	return s + ")";
}

// A byte count the system reports, or "unknown" where it reports none.
std::string bytes(const std::optional<int64_t> &v)
{
	return v ? std::to_string(*v) : "unknown";
}

std::string reported_line(const reported_geometry &g)
{
	std::string s = "The OS reports " + bytes(g.logical) + "-byte logical and " + bytes(g.physical) +
	    "-byte physical sectors, minimum I/O " + bytes(g.min_io) + ", optimal I/O " +
	    (g.opt_io && *g.opt_io == 0 ? std::string("none") : bytes(g.opt_io)) + ", alignment offset " +
	    bytes(g.alignment_offset);
	if (g.partition_start)
		s += ", start at byte " + bytes(g.partition_start);
	return s + ".";
}

// The drive as the system names it: "It names the drive "ATA WDC WD40EFRX", firmware 82.00A82, rotational."
std::string identity_line(const drive_identity &id)
{
	if (id.model.empty() && id.ident.empty())
		return " It names no drive: no model and no ident.";
	std::string s = " It names the drive";
	if (!id.model.empty())
		s += " \"" + id.model + "\"";
	if (!id.ident.empty())
		s += std::string(id.model.empty() ? " " : ", ident ") + "\"" + id.ident + "\"";
	if (!id.firmware.empty())
		s += ", firmware " + id.firmware;
	if (id.rotational)
		s += *id.rotational ? ", rotational" : ", not rotational";
	return s + ".";
}

// The physical sector that the OS reports, as the comparison names it; 0 where it reports none.
uint64_t reported_physical(const findings &f)
{
	int64_t physical = f.c.reported ? f.c.reported->physical.value_or(0) : 0;
	return static_cast<uint64_t>(std::max<int64_t>(physical, 0));
}

// With a misalignment measured: where the device starts against the boundary measured.
std::string start_past_text(const findings &f)
{
	if (!f.start.past || !f.start.byte || !f.measured)
		return "";
	return " The device starts at byte " + num(static_cast<uint64_t>(*f.start.byte)) + ", " + num(*f.start.past) +
	    " bytes past a " + num(*f.measured) + "-byte boundary" +
	    (f.start.is_misalignment ? ": that is the misalignment measured." : ".");
}

// What the OS's figures say beside the measurement.
std::string comparison(const findings &f)
{
	uint64_t p = f.at_least, phys = reported_physical(f);
	std::string s;

	switch (f.reported) {
	case REPORT_NONE:
		break;
	case REPORT_HIDES:
		s = "It reports " + num(phys) + "-byte physical sectors, but the drive pays a penalty at " +
		    (!f.measured ? "a boundary of at least " : "") + num(p) +
		    " bytes: the drive hides its physical sector size.";
		break;
	case REPORT_MATCHES:
		s = "Its physical sector size matches the " + num(p) + "-byte boundary measured.";
		break;
	case REPORT_LARGER:
		s = "The penalty is measured at " + num(p) + " bytes, below the physical sector size it reports.";
		break;
	case REPORT_WITHIN_BOUND:
		s = "It reports " + num(phys) + "-byte physical sectors, which the bound of at least " + num(p) +
		    " bytes measured allows.";
		break;
	case REPORT_UNSEEN:
		s = "It reports " + num(phys) + "-byte physical sectors, but no offset that was tried paid a penalty";
		s += f.settle == SETTLE_REPORTED ? ": the largest size of the sweep, " + num(f.shape.maxsize) +
		        ", is below it; a sweep to twice that size would show it: " + settling_command(f) + "."
		                                 : ".";
		break;
	}
	return s + start_past_text(f);
}

// "512, 1024 and 2048"
std::string listed(const std::vector<uint64_t> &v)
{
	std::string s;

	for (size_t i = 0; i < v.size(); i++)
		s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + num(v[i]);
	return s;
}

// The rows that pay the penalty, by size: "size 4096 at offsets 512, 1024 and
// 2048, and size 8192 at offset 0".
std::string paying_rows(const std::vector<judged_row> &rows)
{
	std::vector<std::string> sizes;

	for (size_t i = 0; i < rows.size();) {
		uint64_t size = rows[i].size;
		std::vector<uint64_t> offsets;
		for (; i < rows.size() && rows[i].size == size; i++)
			if (rows[i].pays)
				offsets.push_back(rows[i].offset);
		if (!offsets.empty())
			sizes.push_back("size " + num(size) + (offsets.size() == 1 ? " at offset " : " at offsets ") + listed(offsets));
	}
	std::string s;
	for (size_t i = 0; i < sizes.size(); i++)
		s += (i == 0 ? "" : i + 1 == sizes.size() ? ", and " : ", ") + sizes[i];
	return s;
}

// Alignment advice, right whatever the boundary really is within what was measured.
std::string align_advice(const findings &f, const char *what, bool settled_above)
{
	std::string w = what;
	uint64_t to = f.align_to.value_or(0), least = f.fs_block.value_or(0);
	std::string block = ", and use a file system block size of at least " + num(least) + " bytes";

	switch (f.advice) {
	case ADVICE_ALIGN:
	case ADVICE_FOLLOW_REPORTED:
		return w + (w == "align partitions" ? " to " + num(to) + " bytes" : " on a " + num(to) + "-byte boundary") +
		    (f.disk_offset ? " (the disk's own byte 0 lies " + num(*f.disk_offset) +
		            " bytes past a boundary, so the usual 1 MiB alignment does not)"
		        : to <= 1048576 ? " (the usual 1 MiB alignment does)" : "") + block + ".";
	case ADVICE_ALIGN_MULTIPLE:
		return w + " on a multiple of the boundary, which is at least " + num(to) + " bytes" + block + ".";
	case ADVICE_ALIGN_BOUND:
		return w + " on 1 MiB, which suits any boundary from " + num(least) + " bytes up to 1 MiB" + block +
		    (settled_above ? ", and as large as the boundary once the command above settles it." : ".");
	default:
		return "";
	}
}

// The notes on the writes that an all-clear rests on: a write cache that may have taken them,
// and the sweeps that clear writes where only reads were measured.
std::string write_checks(const findings &f)
{
	std::string s;

	// where O_SYNC stops at the cache, the note on the write cache says it instead
	if (f.write_cache_may_hide && !f.write_cache_unpassed)
		s += f.c.mode == MODE_UNKNOWN ? " If these were writes without sekto's -s, the drive's write cache may have "
		                                "taken them, and they clear nothing: the sweeps below write with -s."
		                              : " These writes were made without sekto's -s: the drive's write cache may have "
		                                "taken them, and they clear nothing; sweep again with -s.";
	// where reads showed no cost, or tables that may be reads, the explanation has said why already
	if (!f.write_back_check.empty() && f.gap != GAP_READS && f.gap != GAP_MODE_UNKNOWN)
		s += std::string(f.c.mode == MODE_UNKNOWN ? " If these were reads: reads" : " Reads") +
		    " often hide what a write's read-modify-write pays.";
	if (!f.write_back_check.empty())
		s += "\nTo clear writes on a disk that holds data, sweep the whole disk with reads written back: " +
		    joined_words(f.write_back_check) +
		    "\nEach transfer writes back the bytes it has just read, which keeps the data as long as nothing else "
		    "writes to the disk; the sweep is refused while anything on the disk is mounted or in use, and a power "
		    "loss during a write can still damage the physical sector under it.";
	if (!f.zero_write_check.empty())
		s += "\nOn a scratch device, -w writes zero bytes instead and destroys the data at every swept offset: " +
		    joined_words(f.zero_write_check);
	return s;
}

// The transfers of a sweep that cannot show a cost, as what cannot: "reads".
std::string unshown_by(const findings &f)
{
	return f.c.mode == MODE_READ ? "reads"
	    : f.c.mode == MODE_UNKNOWN ? "tables that do not say how they were measured"
	                               : "writes that the drive's write cache may have taken";
}

// Why a sweep that no offset paid in clears nothing, and the alignment that is safe until one that can does.
std::string uncleared_advice(const findings &f)
{
	std::string block = num(f.fs_block.value_or(0));
	return unshown_by(f) + " cannot show the physical sector: until " +
	    (f.c.mode == MODE_READ || f.c.mode == MODE_UNKNOWN ? "reads written back" : "writes that reach the medium") +
	    " show it, align partitions on 1 MiB and use a file system block size of at least " + block +
	    " bytes, which suit the " + block + "-byte physical sectors that drives most often hide.";
}

std::string advice(const findings &f)
{
	std::string s = "advice: ";

	switch (f.advice) {
	case ADVICE_NONE:
		return "";
	case ADVICE_SWEEP_DISK:
		s += (!f.start.byte ? std::string("where this device starts on its disk is unknown")
		                    : "this device starts at byte " + num(static_cast<uint64_t>(*f.start.byte)) +
		                          " of what it lies on") +
		    ", which a sweep of the device alone cannot judge: sweep the disk from its start before trusting the "
		    "alignment.";
		break;
	case ADVICE_FOLLOW_REPORTED:
		s += "follow the OS's " + num(f.align_to.value_or(0)) + "-byte physical sector: " +
		    align_advice(f, "align partitions", false);
		break;
	case ADVICE_UNCLEARED:
		s += uncleared_advice(f);
		break;
	case ADVICE_NO_COST:
		s += "the sweep shows no cost of alignment beyond the " + num(f.sector) + "-byte sector in transfers of up to " +
		    num(f.shape.maxsize) + " bytes; the usual 1 MiB partition alignment suits any physical sector up to 1 MiB.";
		break;
	default:
		s += align_advice(f, f.verdict == VERDICT_MISALIGNED ? "start the partition" : "align partitions",
		    f.settle == SETTLE_BOUND);
	}
	return s + write_checks(f);
}

// No cost at any offset, in a sweep that cannot show one: reads, tables that do not say what they did, or
// writes that a write cache may have taken.
std::string unshown_text(const findings &f, const std::string &how)
{
	const std::string reads = "a drive that reads ahead, or keeps whole physical sectors in its cache, serves a read "
	                          "that starts off a physical sector as fast as one on it";
	const std::string writes = "writes that reach the medium pay wherever they cover a physical sector in part";
	std::string alike = "Every offset that was tried runs as fast as offset 0 of its size within the noise " + how;

	if (f.gap == GAP_READS)
		return "Reads ran alike at every offset that was tried, each as fast as offset 0 of its size within the "
		       "noise " + how + ", and that shows no granularity: " + reads + ", so reads cannot show its physical "
		       "sector; the synced write-back can, as " + writes + "." +
		    (f.hard_disk_reads_ahead ? " The OS reports this drive rotational, and hard disks read ahead." : "");
	if (f.gap == GAP_MODE_UNKNOWN)
		return alike + ", but the tables do not say how they were measured, and that shows no granularity: if they "
		               "are reads, " + reads + "; if writes without sekto's -s, the drive's write cache may have taken "
		               "them; only " + writes + ".";
	return alike + ", but the drive's write cache may have taken these writes, and that shows no granularity: only " +
	    writes + ".";
}

// No penalty at any offset: the logical sector is the granularity, unless the start keeps the sweep from showing it.
std::string all_clear_text(const findings &f)
{
	std::string how = conditions(f);

	if (f.start.unfollowed_unjudged)
		return "Every offset that was tried runs as fast as offset 0 of its size within the noise " + how +
		    "; but where the device starts on its disk is unknown, and a start off a physical boundary makes "
		    "every row pay alike, so this does not show the granularity.";
	if (f.start.unjudged)
		return "Every offset that was tried runs as fast as offset 0 of its size within the noise " + how +
		    "; but the device starts where none of sekto's offsets falls on a physical boundary of " +
		    num(*f.start.unjudged) + " bytes or more, and then every row pays alike, so this does not show "
		    "the granularity.";
	if (f.gap)
		return unshown_text(f, how);
	return "Every offset that was tried runs as fast as offset 0 of its size within the noise " + how + ", so the " +
	    num(f.sector) + "-byte logical sector is the granularity as far as transfers of up to " +
	    num(f.shape.maxsize) + " bytes show; a larger -h tries larger ones.";
}

// A hidden physical sector: the boundary the rows pay at, or the bound the sweep leaves.
std::string hidden_text(const findings &f)
{
	std::string how = conditions(f);

	if (f.measured)
		return "Transfers that start on a " + num(*f.measured) +
		    "-byte boundary run at full speed; those that start off it and cross it run up to " +
		    percent(f.penalty) + " slower " + how + ": the rows of " + paying_rows(f.rows) + ".";
	return "Every offset that was tried below " + num(f.at_least) + " bytes runs up to " + percent(f.penalty) +
	    " slower than offset 0 " + how + ", so the sweep cannot pin the boundary down: it is at least " +
	    num(f.at_least) + " bytes.\nTo settle it: " + settling_command(f);
}

// A misalignment: the rows that pay, and the offset that starts on the boundary.
std::string misaligned_text(const findings &f)
{
	std::string bound = !f.measured ? "at least " : "";
	return "The rows of " + paying_rows(f.rows) + " run up to " + percent(f.penalty) +
	    " slower than the fastest of their size, and the other rows at full speed " + conditions(f) +
	    ": so the device starts " + num(f.misalignment) + " bytes past a boundary of " + bound +
	    num(f.at_least) + " bytes; the first offset on that boundary, " + num(f.fast_offset.value_or(0)) +
	    (f.fast_offset_swept ? ", is among the offsets at full speed." : ", is not one that sekto sweeps.");
}

// An inconclusive verdict: why, and the run that settles it.
std::string inconclusive_text(const findings &f)
{
	std::string how = conditions(f), why = f.reason ? f.reason->text : "";

	if (f.settle == SETTLE_PAST_CACHE)
		return "The rows show no penalty, but not of the medium " + how + ": " + why +
		    ".\nTo measure past the cache, sweep the whole disk with reads written back, whose synced writes reach "
		    "the medium whatever the cache holds (each transfer writes back the bytes it has just read): " +
		    settling_command(f);
	if (f.settle == SETTLE_QUIET)
		return "One row alone would decide " + how + ": " + why + ".\nTo settle it, measure again "
		    "while the machine does nothing else: " + settling_command(f) + "\nA row that stays slow alone in every pass "
		    "may be a start off a boundary that only it crosses: a sweep of the disk from its start shows it.";
	if (f.settle == SETTLE_AGAIN)
		return "Some rows ran far faster in one pass than in any other " + how + ": " + why +
		    ".\nTo settle it, run again, which draws other places to read: " + settling_command(f);
	if (f.settle == SETTLE_BUDGET)
		return "The passes did not settle " + how + ": " + why + ".\nTo settle it, give them more time "
		    "or a quieter machine: " + settling_command(f);
	if (f.settle == SETTLE_WIDER)
		return "The sweep cannot tell what the device does " + how + ": " + why +
		    ".\nTo settle it, sweep larger sizes: " + settling_command(f);
	return "The noise between passes is as large as the differences " + how + ": " + why +
	    ".\nTo fix it, judge more passes (sekto-verdict -x -n " + num(static_cast<uint64_t>(f.more_passes.value_or(0))) +
	    ") or longer runs: " + settling_command(f);
}

// The verdict explained: what the rows show, under which conditions.
std::string verdict_explained(const findings &f)
{
	switch (f.verdict) {
	case VERDICT_NONE:
		return all_clear_text(f);
	case VERDICT_HIDDEN:
		return hidden_text(f);
	case VERDICT_MISALIGNED:
		return misaligned_text(f);
	case VERDICT_INCONCLUSIVE:
		return inconclusive_text(f);
	}
	return "";
}

// Ends the line that s ends in, without the blanks that its last cell left.
void trim_line(std::string &s)
{
	s.erase(s.find_last_not_of(' ') + 1);
	s += "\n";
}

std::string speed_table(const findings &f)
{
	std::set<uint64_t> offsets;
	std::string s;
	char cell[64];

	for (const judged_row &r : f.rows)
		offsets.insert(r.offset);
	s = "relative speed by size and offset, fastest of " + num(static_cast<uint64_t>(f.passes)) +
	    (f.passes == 1 ? " pass" : " passes") + " (offset 0 = 1.00; * slower, ? too close to the noise to tell)\n";
	snprintf(cell, sizeof cell, "%10s", "size");
	s += cell;
	for (uint64_t o : offsets) {
		snprintf(cell, sizeof cell, "%9lu ", static_cast<unsigned long>(o));
		s += cell;
	}
	trim_line(s);
	for (size_t i = 0; i < f.rows.size(); i++) {
		const judged_row &r = f.rows[i];
		if (i == 0 || f.rows[i - 1].size != r.size) {
			if (i != 0)
				trim_line(s);
			snprintf(cell, sizeof cell, "%10lu", static_cast<unsigned long>(r.size));
			s += cell;
		}
		if (!r.relative)
			snprintf(cell, sizeof cell, "%9s ", "-");
		else
			snprintf(cell, sizeof cell, "%9.2f%c", *r.relative, r.cls == ROW_SLOW ? '*' : r.cls == ROW_UNCLEAR ? '?' : ' ');
		s += cell;
	}
	trim_line(s);
	return s;
}

// The way down to the disk: "/dev/loop1 starts 4096 bytes into /dev/loop0p1, which starts 1024 bytes
// into /dev/loop0: byte 5120 of /dev/loop0."
std::string chain_text(const findings &f)
{
	const start_finding &st = f.start;
	std::string s;

	for (size_t i = 0; i < st.layers.size(); i++)
		s += (i == 0 ? st.layers[i].device : ", which") + " starts " + num(static_cast<uint64_t>(st.layers[i].offset)) +
		    " bytes into " + st.layers[i].under;
	if (st.unfollowed)
		return s + (s.empty() ? st.unfollowed->device + " is " : ", which is ") + st.unfollowed->what +
		    ", a layer that sekto-verdict cannot follow down to a disk: where the device starts on its disk is unknown.";
	return s + ": byte " + (st.byte ? num(static_cast<uint64_t>(*st.byte)) : "unknown") + " of " +
	    (f.c.stack ? f.c.stack->bottom : "") + ".";
}

// Where the device starts on what it lies on: its chain of layers, a loop device's file, or its disk.
std::string start_place(const findings &f, uint64_t start)
{
	const device_origin &o = f.c.origin;
	const start_finding &st = f.start;

	if (st.chain_named)
		return chain_text(f);
	if (!st.layers.empty() && st.layers[0].kind == "loop device")
		return "It is a loop device that starts " + num(start) + " bytes into " + st.layers[0].under + ".";
	if (!o.backing_file.empty())
		return "It is a loop device that starts " + num(start) + " bytes into " + o.backing_file + ".";
	return "It starts at byte " + num(start) + (o.disk.empty() ? "" : " of " + o.disk) + ".";
}

// Where the device starts on what it lies on, when that is not byte 0, and what that means for its sweep.
std::string start_note(const findings &f)
{
	const start_finding &st = f.start;

	if (!st.chain_named && (!st.byte || *st.byte <= 0 || f.partitions))
		return "";
	uint64_t start = static_cast<uint64_t>(std::max<int64_t>(st.byte.value_or(0), 0));
	std::string s = start_place(f, start);
	for (size_t i = 0; i < st.against_bound.size(); i++)
		s += (i == 0 ? " The device starts at byte " + num(start) + ": " : ", ") + num(st.against_bound[i].second) +
		    " past a " + num(st.against_bound[i].first) + (i == 0 ? "-byte boundary" : "-byte one") +
		    (i + 1 == st.against_bound.size() ? "." : "");
	if (st.unjudged)
		s += " That start is no multiple of " + num(*st.unjudged) +
		    " bytes, and sekto's offsets cannot show such a start: a sweep of this device alone cannot tell "
		    "what it costs.\nTo settle it, sweep " + std::string(!f.c.origin.disk.empty() ? "its disk" : "the disk it lies on") +
		    ": " + joined_words(st.disk_command);
	if (st.unfollowed_unjudged)
		s += " A sweep of this device alone cannot tell what its start costs.\nTo settle it, sweep the disk under it: " +
		    joined_words(st.disk_command);
	return s;
}

// The boundary that the partitions are judged against, in words, ending the heading of their table.
std::string partitions_against(const findings &f)
{
	uint64_t b = f.boundary.value_or(0);

	switch (f.boundary_from) {
	case BOUNDARY_UNKNOWN:
		return ", unknown while the verdict is inconclusive:\n";
	case BOUNDARY_REPORTED:
	case BOUNDARY_SECTOR:
		return ", judged against " + num(b) + " bytes, the larger of the logical sector and the physical "
		    "sector the OS reports: the drive showed no penalty in " +
		    (f.c.mode == MODE_UNKNOWN ? "this mode" : mode_words(f.c.mode)) +
		    (f.c.mode == MODE_READ || f.c.mode == MODE_UNKNOWN ? ", and reads can hide a penalty that writes pay:\n"
		                                                       : ":\n");
	case BOUNDARY_SAFE:
		return ", judged against " + num(b) + " bytes, the physical sector that drives most often hide, as " +
		    unshown_by(f) + " cannot show the drive's own:\n";
	case BOUNDARY_MEASURED:
		return ", judged against the " + num(b) + "-byte boundary the disk pays at:\n";
	case BOUNDARY_BOUND:
		return ", judged against a boundary of at least " + num(b) + " bytes, all the sweep shows:\n";
	}
	return "";
}

// Where a partition's costs were measured: at its own place past the boundary, or as the rows off it ran.
std::string cost_source(const partition_cost &c)
{
	std::vector<uint64_t> at;
	size_t inferred = 0;

	for (const size_cost &z : c.sizes) {
		if (!z.offset)
			inferred++;
		else if (std::find(at.begin(), at.end(), *z.offset) == at.end())
			at.push_back(*z.offset);
	}
	std::string rows;
	for (size_t i = 0; i < at.size(); i++)
		rows += (i == 0 ? "" : i + 1 == at.size() ? " and " : ", ") + num(at[i]);
	if (inferred == 0)
		return " (the sweep's rows at offset " + rows + ", which start as it does)";
	if (at.empty())
		return " (as the sweep's rows off the boundary ran: none started as it does)";
	return " (the rows at offset " + rows + " where swept, else as the rows off the boundary ran)";
}

// What a partition's transfers pay: "4096-byte reads 49% slower, 8192-byte 33% (...)", or "no cost measured".
std::string cost_text(const partition_cost &c, transfer_mode mode)
{
	if (c.kind == COST_UNMEASURED)
		return "cost not measured: no size of the sweep reaches the boundary";
	if (c.kind == COST_NONE)
		return c.beyond_bound ? "no cost measured on the bound; a larger boundary, which it may miss, was not swept"
		                      : "no cost measured";
	std::string s;
	for (size_t i = 0; i < c.sizes.size(); i++)
		s += (i == 0 ? "" : ", ") + num(c.sizes[i].size) + "-byte " +
		    (i == 0 ? std::string(mode == MODE_UNKNOWN ? "transfers" : mode_words(mode)) + " " : "") +
		    percent(c.sizes[i].slowdown) + (i == 0 ? " slower" : "");
	return s + cost_source(c) + (c.beyond_bound ? ", if the boundary is the bound itself" : "");
}

// One partition's line of the table.
std::string partition_line(const partition_verdict &v, transfer_mode mode)
{
	char line[256];
	std::string boundary = !v.against ? "-" : (v.against->is_bound ? ">=" : "") + num(v.against->bytes);
	std::string past = !v.against ? "-" : num(v.past);

	snprintf(line, sizeof line, "%-12s %14s %14s %9s %9s %10s  ", v.part.name.c_str(),
	    bytes(v.part.start).c_str(), bytes(v.part.size).c_str(), boundary.c_str(), past.c_str(),
	    bytes(v.part.alignment_offset).c_str());
	// a device built on the disk says what it is and what it lies on
	return line + v.judgement +
	    (v.part.built && !v.part.built->kind.empty() ? " (" + v.part.built->kind + " on " + v.part.built->over + ")"
	                                                 : std::string()) +
	    (v.cost ? "; " + cost_text(*v.cost, mode) : std::string()) + "\n";
}

// What the costs leave unmeasured: writes, after reads alone, or the mode, after tables that do not say it.
std::string costs_note(const findings &f)
{
	const std::vector<partition_verdict> &parts = *f.partitions;
	if (std::none_of(parts.begin(), parts.end(), [](const partition_verdict &v) { return v.cost && v.cost->kind == COST_MEASURED; }))
		return "";
	if (f.c.mode == MODE_READ)
		return "costs: of reads alone; what writes pay, which also read the sectors they cover in part, was not "
		       "measured.\n";
	if (f.c.mode == MODE_UNKNOWN)
		return "costs: of the tables' transfers, which do not say whether they read or wrote.\n";
	return "";
}

// A start as sfdisk counts it, and in bytes: "sector 8 (byte 4096)".
std::string sector_and_byte(const disk_start &at)
{
	return "sector " + num(at.sector) + " (byte " + num(at.byte) + ")";
}

// Where the partitions off the boundary would start on the alignment advised, and the next one after the last.
std::string placements_text(const findings &f)
{
	std::string s;

	for (const partition_verdict &v : *f.partitions)
		if (v.aligned_start)
			s += "align: " + v.part.name + " would start at " + sector_and_byte(*v.aligned_start) +
			    ", the nearest aligned start at or after its own; moving a partition's start does not move its "
			    "data: back the data up, make the partition anew, and restore it.\n";
	if (f.next_start)
		s += "next: a partition after the last would start at " + sector_and_byte(*f.next_start) + ".\n";
	return s;
}

// The table of the disk's partitions, each judged against the boundary in force.
std::string partitions_text(const findings &f)
{
	std::string s = "\npartitions of " + (f.c.device.empty() ? std::string("DEVICE") : f.c.device);
	char line[256];

	if (!f.partitions)
		return "";
	const std::vector<partition_verdict> &parts = *f.partitions;
	if (std::any_of(parts.begin(), parts.end(), [](const partition_verdict &v) { return v.part.built; }))
		s += " and the devices built on it";
	if (parts.empty())
		return s + ": none\n";
	s += partitions_against(f);
	snprintf(line, sizeof line, "%-12s %14s %14s %9s %9s %10s  %s\n", "name", "start", "size", "boundary", "past",
	    "OS offset", "judgement");
	s += line;
	for (const partition_verdict &v : parts)
		s += partition_line(v, f.c.mode);
	return s + costs_note(f) + placements_text(f);
}

// Where O_SYNC stops at a drive's write cache, as on FreeBSD: what that means for writes, and how to turn it off.
std::string write_cache_note(const findings &f)
{
	return std::string("write cache: on this system O_SYNC does not carry a write past a disk's volatile write cache, "
	                   "so a write that the cache takes says nothing of the medium") +
	    (f.write_cache_may_hide ? ", and the writes here may have been taken so" : "") +
	    ". Turn the cache off for a write test, and on again after: for an ada disk, sysctl "
	    "kern.cam.ada.N.write_cache=0 and camcontrol reset of its bus; for a da disk, camcontrol modepage daN -m 8 -e "
	    "with WCE set to 0.\n";
}

// Whether a line belongs to a table: its columns are set apart by runs of blanks, which prose never has.
bool table_line(const std::string &l)
{
	return l.find("  ") != std::string::npos;
}

// The totals that run mode chose, as -t takes them: "-t 1m", or "-t 64k for 512 to 4k and 256k for 8k".
std::string totals_text(const std::vector<sweep_segment> &segments)
{
	std::string s = "-t";

	for (size_t i = 0; i < segments.size(); i++) {
		const sweep_segment &z = segments[i];
		s += (i == 0 ? " " : i + 1 == segments.size() ? " and " : ", ") + size_text(z.total);
		if (segments.size() > 1)
			s += " for " + size_text(z.minsize) + (z.maxsize > z.minsize ? " to " + size_text(z.maxsize) : "");
	}
	return s;
}

// How run mode sized its passes from a short sweep, where it did.
std::string sized_line(const findings &f)
{
	const std::optional<pass_sizing> &z = f.c.run.sizing;

	if (!z)
		return "";
	return "sized: " + totals_text(z->segments) + ", from a short sweep of -t " + size_text(z->probe_total) +
	    " whose transfers took " + duration(z->probe_seconds) + ": a pass of about " + duration(z->pass_seconds) +
	    ", its shortest row " + duration(z->shortest_row) +
	    (f.rows_untimed ? ", too short to time: a stall of the machine of " + duration(shortest_timed_row) +
	                          " or so would outlast it"
	                    : "") +
	    " (a pass is kept within " + duration(z->pass_limit) + ", and each size's total is shortened while every row "
	    "of that size takes " + duration(z->row_floor) + " or more).\n";
}

// The places that the passes began at, as -o takes them: each where they are few, else the first two and the last.
std::string places_list(const std::vector<uint64_t> &starts)
{
	std::string s;

	for (size_t i = 0; i < starts.size(); i++) {
		if (starts.size() > 6 && i >= 2 && i + 1 < starts.size()) {
			if (i == 2)
				s += ", ...";
			continue;
		}
		s += (i == 0 ? "" : ", ") + size_text(starts[i]);
	}
	return s;
}

// The sweep that run mode ran, with -o PLACE where each pass read a place of its own, and where they read:
// "sweep: sekto -l 512 -h 32k -t 1m -o PLACE /dev/sdb, each pass reading a place of its own: PLACE 5g, 5.1g".
std::string sweep_line(const findings &f)
{
	const verdict_context &c = f.c;
	const std::optional<pass_places> &p = c.run.places;

	if (c.sekto_args.empty())
		return "";
	std::vector<std::string> w = c.sekto_args;
	// the sizes of each total are in the line that names the totals
	std::string runs = f.run_per_total ? ", one run for each total sized" : "";
	if (!p)
		return "sweep: sekto " + joined_words(w) + runs + "\n";
	if (p->starts.empty()) {
		std::string why = !p->room ? "the device's size is unknown, so no place of its own could be chosen"
		    : "a pass laid out row after row needs " + num(p->needed.value_or(0)) + " bytes, and places may use " +
		        num(*p->room) + " of the device";
		return "sweep: sekto " + joined_words(w) + runs + ", every pass from byte 0: " + why + "\n";
	}
	w = with_option(w, "-o", "PLACE");
	std::string s = "sweep: sekto " + joined_words(w) + runs +
	    (p->reused ? ", each pass at a place: PLACE " : ", each pass reading a place of its own: PLACE ") +
	    places_list(p->starts);
	if (p->shortened_to)
		s += "; a pass is shortened to -t " + size_text(*p->shortened_to) + " to fit the device laid out row after row";
	if (p->reused)
		s += "; the device had no fresh room left for every step, so later steps read again the places read longest "
		     "ago";
	return s + "\n";
}

// Where a read cache served the probe's reads again but no pass read from it.
std::string cache_avoided_line(const findings &f)
{
	const std::optional<reread_probe> &p = f.c.run.reread;

	if (!p || !f.passes_fresh || !f.reread_served.value_or(false))
		return "";
	return "read cache: the row of " + row_name(p->size, 0) + ", read again at once, ran " +
	    fixed(p->again_tps / p->first_tps) + " times as fast as the first time: the drive serves reads again from a "
	    "read cache. Every pass read bytes that no earlier step of this run had read, so no row was read from what this "
	    "run's reads left in it; " +
	    (f.c.run.held_stop ? std::string("but an earlier run's reads most likely left there bytes that one pass read.\n")
	                       : std::string("the places are drawn at random, so an earlier run's are most likely "
	                                     "elsewhere.\n"));
}

// "run: settled after 4 passes (38 s)", or "run: not settled after 9 passes (5
// min): inconclusive", where run mode chose the number of passes.
std::string settled_line(const findings &f)
{
	const run_outcome &r = f.c.run;

	if (!r.converged)
		return "";
	if (r.cache_stop)
		return "run: stopped after " + num(static_cast<uint64_t>(f.passes)) + " passes (" + duration(r.seconds) +
		    "): the drive's read cache serves again what they read, and no further pass can read past it\n";
	if (r.held_stop)
		return "run: stopped after " + num(static_cast<uint64_t>(f.passes)) + " passes (" + duration(r.seconds) +
		    "): rows ran far faster in one pass than in any other, most likely from the drive's read cache, and no "
		    "further pass can outweigh them\n";
	bool converged = *r.converged;
	return std::string(converged ? "run: settled after " : "run: not settled after ") +
	    num(static_cast<uint64_t>(f.passes)) + (f.passes == 1 ? " pass (" : " passes (") + duration(r.seconds) +
	    (converged ? ")\n" : "): inconclusive\n");
}

// How many rows other work on the machine disturbed, a stall moved for being too short to time, or a read cache
// held in one pass, where any.
std::string disturbed_line(const findings &f)
{
	if (f.disturbed == 0)
		return "";
	std::string rows = num(f.disturbed) + " of " + num(f.rows.size()) + (f.rows.size() == 1 ? " row" : " rows");
	// a row that a cache held in one pass ran slower in every other, whatever else the machine did
	if (f.held > 0) {
		size_t others = f.disturbed > f.held ? f.disturbed - f.held : 0;
		return "disturbed: " + rows + " ran far slower in some passes than in their fastest: " + num(f.held) +
		    " that ran far faster in one pass, most likely from the drive's read cache" +
		    (others == 0 ? std::string()
		                 : ", and " + num(others) + " more, as other work on the machine makes them") +
		    ".\n";
	}
	if (f.rows_untimed)
		return "disturbed: " + rows + " ran far slower in some passes than in their fastest, as rows too short to "
		    "time do; each row is judged by its fastest pass, and a larger total (sekto's -t) gives a surer answer.\n";
	return "disturbed: " + rows + " ran far slower in some passes than in their fastest, as other work on the machine "
	    "makes them; each row is judged by its fastest pass, and a quieter machine gives a surer answer.\n";
}

// What the OS reports of the device, how it compares, and where the device starts; empty where it reports nothing.
std::string reported_text(const findings &f)
{
	const verdict_context &c = f.c;

	if (!c.reported)
		return "";
	std::string cmp = comparison(f), note = start_note(f);
	return reported_line(*c.reported) + (c.identity ? identity_line(*c.identity) : "") + "\n" +
	    (cmp.empty() ? "" : cmp + "\n") + (note.empty() ? "" : note + "\n");
}

// What the tools' options are given for, ending in ": ".
std::string tools_boundary_words(const findings &f)
{
	const tool_boundary &b = *f.tools_for;

	switch (f.advice) {
	case ADVICE_ALIGN:
		return "for the " + num(b.bytes) + "-byte boundary: ";
	case ADVICE_ALIGN_BOUND:
	case ADVICE_ALIGN_MULTIPLE:
		return "for a boundary of at least " + num(b.bytes) + " bytes, each value a floor until the command above "
		    "settles it: ";
	case ADVICE_FOLLOW_REPORTED:
		return "for the OS's " + num(b.bytes) + "-byte physical sector: ";
	case ADVICE_UNCLEARED:
		return "for " + num(b.bytes) + " bytes, the safe choice while no write that reached the medium has shown the "
		    "physical sector: drives most often hide " + num(b.bytes) + "-byte physical sectors" +
		    (b.bytes > f.sector ? ", and " + num(b.bytes) + " bytes suit the " + num(f.sector) + "-byte logical sector "
		                          "as well: " : ": ");
	default:
		return "for " + num(b.bytes) + " bytes, which suit the " + num(f.sector) + "-byte sector the sweep shows "
		    "as well as the " + num(b.bytes) + "-byte physical sectors that drives most often hide: ";
	}
}

// The boundary in the options of the user's tools: "tools: for the 4096-byte boundary: mkfs.ext4 -b 4096; ...".
std::string tools_text(const findings &f)
{
	if (!f.tools_for)
		return "";
	std::string s = "tools: " + tools_boundary_words(f);
	for (size_t i = 0; i < f.tools.size(); i++) {
		const tool_setting &t = f.tools[i];
		s += i == 0 ? "" : "; ";
		if (t.falls_short)
			s += t.tool + " falls short: " + t.limit;
		else if (t.short_of_larger)
			s += t.typed + ", its largest, which falls short of any larger boundary the bound allows";
		else
			s += t.typed + (t.at_least ? " or larger" : "");
	}
	return s + ".\n";
}

}  // namespace

std::string verdict_text(const findings &f)
{
	std::string s = "verdict: " + f.headline + "\n" + verdict_explained(f) + "\n" + disturbed_line(f);

	s += sweep_line(f) + sized_line(f) + settled_line(f) + cache_avoided_line(f) + reported_text(f);
	if (f.write_cache_unpassed)
		s += write_cache_note(f);
	std::string a = advice(f);
	if (!a.empty())
		s += a + "\n";
	return s + tools_text(f) + partitions_text(f) + "\n" + speed_table(f);
}

std::string wrap_text(const std::string &text, size_t width)
{
	std::string out;
	size_t pos = 0;

	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		std::string l = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		pos = nl == std::string::npos ? text.size() : nl + 1;
		while (!table_line(l) && l.size() > width) {
			// the last blank that leaves the line within the width; a word longer than the width stands alone
			size_t cut = l.rfind(' ', width);
			if (cut == std::string::npos || cut == 0)
				cut = l.find(' ', width);
			if (cut == std::string::npos)
				break;
			out += l.substr(0, cut) + "\n";
			l.erase(0, cut + 1);
		}
		out += l + (nl == std::string::npos ? "" : "\n");
	}
	return out;
}
