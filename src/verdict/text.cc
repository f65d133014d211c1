// The findings in words: what the sweep shows, what the system reports beside
// it, what to do about it, and a compact table of relative speeds. Every
// sentence renders a finding; none derives a fact of its own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "verdict.h"

namespace {

std::string num(uint64_t v)
{
	return std::to_string(v);
}

// A ratio with one decimal: "4.2".
std::string fixed(double v)
{
	char s[32];
	snprintf(s, sizeof s, "%.1f", v);
	return s;
}

std::string words(const std::vector<std::string> &w)
{
	std::string s;

	for (const std::string &x : w)
		s += (s.empty() ? "" : " ") + x;
	return s;
}

// The command that settles what the sweep left open, and what it destroys when it repeats -w.
std::string settling_command(const findings &f)
{
	return words(f.settle_command) + (f.settle_destroys ? " (-w destroys the data at every swept offset)" : "");
}

// "(reads, 3 passes, noise 1%)"
std::string conditions(const judgement &j, transfer_mode mode)
{
	std::string s = "(";

	if (mode != MODE_UNKNOWN)
		s += std::string(mode_words(mode)) + ", ";
	s += num(static_cast<uint64_t>(j.passes)) + (j.passes == 1 ? " pass, " : " passes, ");
	s += j.noise < 0 ? "noise unknown" : "noise " + percent(j.noise);
	return s + ")";
}

std::string bytes(int64_t v)
{
	return v < 0 ? "unknown" : std::to_string(v);
}

std::string hypothesis_name(const hypothesis &h)
{
	if (h.p == 0)
		return "no penalty";
	std::string s = num(h.p) + "-byte physical sectors";
	if (h.a != 0)
		s += " with the start " + num(h.a) + " bytes past a boundary";
	return s;
}

std::string reported_line(const reported_geometry &g)
{
	std::string s = "The OS reports " + bytes(g.logical) + "-byte logical and " + bytes(g.physical) +
	    "-byte physical sectors, minimum I/O " + bytes(g.min_io) + ", optimal I/O " +
	    (g.opt_io == 0 ? std::string("none") : bytes(g.opt_io)) + ", alignment offset " +
	    bytes(g.alignment_offset);
	if (g.partition_start >= 0)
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
	if (id.rotational >= 0)
		s += id.rotational ? ", rotational" : ", not rotational";
	return s + ".";
}

// What the OS's figures say beside the measurement.
std::string comparison(const findings &f)
{
	const judgement &j = f.j;
	uint64_t p = j.at_least, phys = static_cast<uint64_t>(std::max<int64_t>(f.c.reported.physical, 0));
	std::string s;

	switch (f.reported) {
	case REPORT_NONE:
		break;
	case REPORT_HIDES:
		s = "It reports " + num(phys) + "-byte physical sectors, but the drive pays a penalty at " +
		    (j.granularity == 0 ? "a boundary of at least " : "") + num(p) +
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
		s += f.settle == SETTLE_REPORTED ? ": the largest size of the sweep, " + num(j.shape.maxsize) +
		        ", is below it; a sweep to twice that size would show it: " + settling_command(f) + "."
		                                 : ".";
		break;
	}
	if (j.kind == VERDICT_MISALIGNED && f.start >= 0 && j.granularity != 0)
		s += " The device starts at byte " + num(static_cast<uint64_t>(f.start)) + ", " + num(f.start_past) +
		    " bytes past a " + num(j.granularity) + "-byte boundary" +
		    (f.start_is_misalignment ? ": that is the misalignment measured." : ".");
	return s;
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
std::string paying_rows(const judgement &j)
{
	std::vector<std::string> sizes;

	for (size_t i = 0; i < j.rows.size();) {
		uint64_t size = j.rows[i].size;
		std::vector<uint64_t> offsets;
		for (; i < j.rows.size() && j.rows[i].size == size; i++)
			if (j.rows[i].pays)
				offsets.push_back(j.rows[i].offset);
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
	std::string block = ", and use a file system block size of at least " + num(f.fs_block) + " bytes";

	switch (f.advice) {
	case ADVICE_ALIGN:
	case ADVICE_FOLLOW_REPORTED:
		return w + (w == "align partitions" ? " to " + num(f.align_to) + " bytes" : " on a " + num(f.align_to) + "-byte boundary") +
		    (f.align_to <= 1048576 ? " (the usual 1 MiB alignment does)" : "") + block + ".";
	case ADVICE_ALIGN_MULTIPLE:
		return w + " on a multiple of the boundary, which is at least " + num(f.align_to) + " bytes" + block + ".";
	case ADVICE_ALIGN_BOUND:
		return w + " on 1 MiB, which suits any boundary from " + num(f.fs_block) + " bytes up to 1 MiB" + block +
		    (settled_above ? ", and as large as the boundary once the command above settles it." : ".");
	default:
		return "";
	}
}

std::string advice(const findings &f)
{
	const judgement &j = f.j;
	std::string s = "advice: ";

	switch (f.advice) {
	case ADVICE_NONE:
		return "";
	case ADVICE_SWEEP_DISK:
		s += (f.start < 0 ? std::string("where this device starts on its disk is unknown")
		                  : "this device starts at byte " + num(static_cast<uint64_t>(f.start)) + " of what it lies on") +
		    ", which a sweep of the device alone cannot judge: sweep the disk from its start before trusting the "
		    "alignment.";
		break;
	case ADVICE_FOLLOW_REPORTED:
		s += "follow the OS's " + num(f.align_to) + "-byte physical sector: " + align_advice(f, "align partitions", false);
		break;
	case ADVICE_NO_COST:
		s += "the sweep shows no cost of alignment beyond the " + num(j.sector) + "-byte sector in transfers of up to " +
		    num(j.shape.maxsize) + " bytes; the usual 1 MiB partition alignment suits any physical sector up to 1 MiB.";
		break;
	default:
		s += align_advice(f, j.kind == VERDICT_MISALIGNED ? "start the partition" : "align partitions",
		    f.settle == SETTLE_BOUND);
	}
	// where O_SYNC stops at the cache, the note on the write cache says it instead
	if (f.write_cache_may_hide && !f.write_cache_unpassed)
		s += f.c.mode == MODE_UNKNOWN ? " If these were writes without sekto's -s, the drive's write cache may have "
		                                "taken them, and they clear nothing: the sweeps below write with -s."
		                              : " These writes were made without sekto's -s: the drive's write cache may have "
		                                "taken them, and they clear nothing; sweep again with -s.";
	if (!f.write_back_check.empty())
		s += std::string(f.c.mode == MODE_UNKNOWN ? " If these were reads: reads" : " Reads") +
		    " often hide what a write's read-modify-write pays.\nTo clear writes on a disk that holds data, sweep "
		    "the whole disk with reads written back: " + words(f.write_back_check) +
		    "\nEach transfer writes back the bytes it has just read, which keeps the data as long as nothing else "
		    "writes to the disk; the sweep is refused while anything on the disk is mounted or in use, and a power "
		    "loss during a write can still damage the physical sector under it.";
	if (!f.zero_write_check.empty())
		s += "\nOn a scratch device, -w writes zero bytes instead and destroys the data at every swept offset: " +
		    words(f.zero_write_check);
	return s;
}

std::string explanation(const findings &f)
{
	const judgement &j = f.j;
	std::string how = conditions(j, f.c.mode);

	switch (j.kind) {
	case VERDICT_NONE:
		if (f.start_unfollowed)
			return "Every offset that was tried runs as fast as offset 0 of its size within the noise " + how +
			    "; but where the device starts on its disk is unknown, and a start off a physical boundary makes "
			    "every row pay alike, so this does not show the granularity.";
		if (f.start_unjudged != 0)
			return "Every offset that was tried runs as fast as offset 0 of its size within the noise " + how +
			    "; but the device starts where none of sekto's offsets falls on a physical boundary of " +
			    num(f.start_unjudged) + " bytes or more, and then every row pays alike, so this does not show "
			    "the granularity.";
		return "Every offset that was tried runs as fast as offset 0 of its size within the noise " + how + ", so the " +
		    num(j.sector) + "-byte logical sector is the granularity as far as transfers of up to " +
		    num(j.shape.maxsize) + " bytes show; a larger -h tries larger ones.";
	case VERDICT_HIDDEN:
		if (j.granularity != 0)
			return "Transfers that start on a " + num(j.granularity) +
			    "-byte boundary run at full speed; those that start off it and cross it run up to " +
			    percent(j.penalty) + " slower " + how + ": the rows of " + paying_rows(j) + ".";
		return "Every offset that was tried below " + num(j.at_least) + " bytes runs up to " + percent(j.penalty) +
		    " slower than offset 0 " + how + ", so the sweep cannot pin the boundary down: it is at least " +
		    num(j.at_least) + " bytes.\nTo settle it: " + settling_command(f);
	case VERDICT_MISALIGNED: {
		std::string bound = j.granularity == 0 ? "at least " : "";
		return "The rows of " + paying_rows(j) + " run up to " + percent(j.penalty) +
		    " slower than the fastest of their size, and the other rows at full speed " + how +
		    ": so the device starts " + num(j.misalignment) + " bytes past a boundary of " + bound +
		    num(j.at_least) + " bytes; the first offset on that boundary, " + num(j.fast_offset) +
		    (f.fast_offset_swept ? ", is among the offsets at full speed." : ", is not one that sekto sweeps.");
	}
	case VERDICT_INCONCLUSIVE:
		if (f.settle == SETTLE_PAST_CACHE)
			return "The rows show no penalty, but not of the medium " + how + ": " + reason_text(j) +
			    ".\nTo measure past the cache, sweep the whole disk with reads written back, whose synced writes reach "
			    "the medium whatever the cache holds (each transfer writes back the bytes it has just read): " +
			    settling_command(f);
		if (f.settle == SETTLE_QUIET)
			return "One row alone would decide " + how + ": " + reason_text(j) + ".\nTo settle it, measure again "
			    "while the machine does nothing else: " + settling_command(f) + "\nA row that stays slow alone in every pass "
			    "may be a start off a boundary that only it crosses: a sweep of the disk from its start shows it.";
		if (f.settle == SETTLE_BUDGET)
			return "The passes did not settle " + how + ": " + reason_text(j) + ".\nTo settle it, give them more time "
			    "or a quieter machine: " + settling_command(f);
		if (f.settle == SETTLE_WIDER)
			return "The sweep cannot tell what the device does " + how + ": " + reason_text(j) +
			    ".\nTo settle it, sweep larger sizes: " + settling_command(f);
		return "The noise between passes is as large as the differences " + how + ": " + reason_text(j) +
		    ".\nTo fix it, judge more passes (sekto-verdict -x -n " + num(static_cast<uint64_t>(f.more_passes)) +
		    ") or longer runs: " + settling_command(f);
	}
	return "";
}

// Ends the line that s ends in, without the blanks that its last cell left.
void trim_line(std::string &s)
{
	s.erase(s.find_last_not_of(' ') + 1);
	s += "\n";
}

std::string speed_table(const judgement &j)
{
	std::set<uint64_t> offsets;
	std::string s;
	char cell[64];

	for (const judged_row &r : j.rows)
		offsets.insert(r.offset);
	s = "relative speed by size and offset, fastest of " + num(static_cast<uint64_t>(j.passes)) +
	    (j.passes == 1 ? " pass" : " passes") + " (offset 0 = 1.00; * slower, ? too close to the noise to tell)\n";
	snprintf(cell, sizeof cell, "%10s", "size");
	s += cell;
	for (uint64_t o : offsets) {
		snprintf(cell, sizeof cell, "%9lu ", static_cast<unsigned long>(o));
		s += cell;
	}
	trim_line(s);
	for (size_t i = 0; i < j.rows.size(); i++) {
		const judged_row &r = j.rows[i];
		if (i == 0 || j.rows[i - 1].size != r.size) {
			if (i != 0)
				trim_line(s);
			snprintf(cell, sizeof cell, "%10lu", static_cast<unsigned long>(r.size));
			s += cell;
		}
		if (r.relative < 0)
			snprintf(cell, sizeof cell, "%9s ", "-");
		else
			snprintf(cell, sizeof cell, "%9.2f%c", r.relative, r.cls == ROW_SLOW ? '*' : r.cls == ROW_UNCLEAR ? '?' : ' ');
		s += cell;
	}
	trim_line(s);
	return s;
}

// The way down to the disk: "/dev/loop1 starts 4096 bytes into /dev/loop0p1, which starts 1024 bytes
// into /dev/loop0: byte 5120 of /dev/loop0."
std::string chain_text(const findings &f)
{
	std::string s;

	for (size_t i = 0; i < f.layers.size(); i++)
		s += (i == 0 ? f.layers[i].device : ", which") + " starts " + num(static_cast<uint64_t>(f.layers[i].offset)) +
		    " bytes into " + f.layers[i].under;
	if (f.unfollowed)
		return s + (s.empty() ? f.unfollowed->device + " is " : ", which is ") + f.unfollowed->what +
		    ", a layer that sekto-verdict cannot follow down to a disk: where the device starts on its disk is unknown.";
	return s + ": byte " + num(static_cast<uint64_t>(f.start)) + " of " + f.c.stack->bottom + ".";
}

// Where the device starts on what it lies on, when that is not byte 0, and what that means for its sweep.
std::string start_note(const findings &f)
{
	const device_origin &o = f.c.origin;

	if (!f.chain_named && (f.start <= 0 || f.c.partitions_listed))
		return "";
	uint64_t start = static_cast<uint64_t>(std::max<int64_t>(f.start, 0));
	std::string s = f.chain_named ? chain_text(f)
	    : !f.layers.empty() && f.layers[0].kind == "loop device" ? "It is a loop device that starts " + num(start) +
	            " bytes into " + f.layers[0].under + "."
	    : !o.backing_file.empty() ? "It is a loop device that starts " + num(start) + " bytes into " + o.backing_file + "."
	                              : "It starts at byte " + num(start) + (o.disk.empty() ? "" : " of " + o.disk) + ".";
	for (size_t i = 0; i < f.start_against.size(); i++)
		s += (i == 0 ? " The device starts at byte " + num(start) + ": " : ", ") + num(f.start_against[i].second) +
		    " past a " + num(f.start_against[i].first) + (i == 0 ? "-byte boundary" : "-byte one") +
		    (i + 1 == f.start_against.size() ? "." : "");
	if (f.start_unjudged != 0)
		s += " That start is no multiple of " + num(f.start_unjudged) +
		    " bytes, and sekto's offsets cannot show such a start: a sweep of this device alone cannot tell "
		    "what it costs.\nTo settle it, sweep " + std::string(!o.disk.empty() ? "its disk" : "the disk it lies on") +
		    ": " + words(f.disk_command);
	if (f.start_unfollowed)
		s += " A sweep of this device alone cannot tell what its start costs.\nTo settle it, sweep the disk under it: " +
		    words(f.disk_command);
	return s;
}

// The table of the disk's partitions, each judged against the boundary in force.
std::string partitions_text(const findings &f)
{
	std::string s = "\npartitions of " + (f.c.device.empty() ? std::string("DEVICE") : f.c.device);
	char line[256];

	if (!f.c.partitions_listed)
		return "";
	if (std::any_of(f.partitions.begin(), f.partitions.end(), [](const partition_verdict &v) { return v.part.built; }))
		s += " and the devices built on it";
	if (f.partitions.empty())
		return s + ": none\n";
	switch (f.boundary_from) {
	case BOUNDARY_UNKNOWN:
		s += ", unknown while the verdict is inconclusive:\n";
		break;
	case BOUNDARY_REPORTED:
	case BOUNDARY_SECTOR:
		s += ", judged against " + num(f.boundary) + " bytes, the larger of the logical sector and the physical "
		    "sector the OS reports: the drive showed no penalty in " +
		    (f.c.mode == MODE_UNKNOWN ? "this mode" : mode_words(f.c.mode)) +
		    (f.c.mode == MODE_READ || f.c.mode == MODE_UNKNOWN ? ", and reads can hide a penalty that writes pay:\n"
		                                                       : ":\n");
		break;
	case BOUNDARY_MEASURED:
		s += ", judged against the " + num(f.boundary) + "-byte boundary the disk pays at:\n";
		break;
	case BOUNDARY_BOUND:
		s += ", judged against a boundary of at least " + num(f.boundary) + " bytes, all the sweep shows:\n";
		break;
	}
	snprintf(line, sizeof line, "%-12s %14s %14s %9s %9s %10s  %s\n", "name", "start", "size", "boundary", "past",
	    "OS offset", "judgement");
	s += line;
	for (const partition_verdict &v : f.partitions) {
		std::string boundary = v.boundary == 0 ? "-" : (v.at_least ? ">=" : "") + num(v.boundary);
		std::string past = v.boundary == 0 ? "-" : num(v.past);
		snprintf(line, sizeof line, "%-12s %14s %14s %9s %9s %10s  ", v.part.name.c_str(),
		    bytes(v.part.start).c_str(), bytes(v.part.size).c_str(), boundary.c_str(), past.c_str(),
		    bytes(v.part.alignment_offset).c_str());
		// a device built on the disk says what it is and what it lies on
		s += line + partition_judgement(v) +
		    (v.part.built && !v.part.built->kind.empty() ? " (" + v.part.built->kind + " on " + v.part.built->over + ")"
		                                                 : std::string()) + "\n";
	}
	return s;
}

// Why another pass is needed, where the judgement itself does not say it: too
// few passes, or a disturbed row; empty otherwise.
std::string unsettled_text(const judgement &j, const settling &s)
{
	switch (s.kind) {
	case SETTLED:
	case UNSETTLED_OPEN:
		break;
	case UNSETTLED_FEW_PASSES:
		return "only " + num(static_cast<uint64_t>(j.passes)) + (j.passes == 1 ? " pass was" : " passes were") +
		    " measured, fewer than the " + num(settle_passes) + " that show the noise";
	case UNSETTLED_DISTURBED: {
		if (s.row >= j.rows.size())
			break;
		const judged_row &r = j.rows[s.row];
		return "the row of " + row_name(r.size, r.offset) + " is disturbed: " + num(r.tps.size() - 1) + " of its " +
		    num(r.tps.size()) + " passes ran up to " + percent(s.slowdown) + " slower than its fastest, which no other "
		    "pass confirms";
	}
	}
	return "";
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

}  // namespace

std::string percent(double fraction)
{
	long p = std::lround(fraction * 100);

	return p == 0 && fraction >= 0 ? "under 1%" : std::to_string(p) + "%";
}

std::string duration(double seconds)
{
	long s = std::lround(seconds);
	return s < 120 ? std::to_string(s) + " s" : std::to_string((s + 30) / 60) + " min";
}

std::string size_text(uint64_t bytes)
{
	static const char units[] = "kmgtpe";
	size_t u = 0;

	if (bytes == 0 || bytes % 1024 != 0)
		return std::to_string(bytes);
	do {
		bytes /= 1024;
		u++;
	} while (bytes % 1024 == 0 && u < sizeof units - 1);
	return std::to_string(bytes) + units[u - 1];
}

std::string row_name(uint64_t size, uint64_t offset)
{
	return "size " + std::to_string(size) + " at offset " + std::to_string(offset);
}

const char *mode_words(transfer_mode m)
{
	static const char *const words[] = {"", "reads", "writes", "reads written back"};
	return words[m];
}

const char *mode_name(transfer_mode m)
{
	static const char *const names[] = {"", "read", "write", "readwrite"};
	return names[m];
}

std::string verdict_headline(const judgement &j)
{
	switch (j.kind) {
	case VERDICT_NONE:
		return "no penalty at any offset that was tried";
	case VERDICT_HIDDEN:
		return (j.granularity != 0 ? "hidden " + num(j.granularity) + "-byte physical sectors"
		                           : "hidden physical sectors of at least " + num(j.at_least) + " bytes") +
		    " behind " + num(j.sector) + "-byte logical ones";
	case VERDICT_MISALIGNED:
		return "misaligned by " + num(j.misalignment) + " bytes from " + (j.granularity != 0 ? "" : "at least ") +
		    num(j.at_least) + "-byte physical sectors";
	case VERDICT_INCONCLUSIVE:
		return "inconclusive";
	}
	return "";
}

std::string reason_text(const judgement &j)
{
	std::string row = j.deciding_row < j.rows.size() ? row_name(j.rows[j.deciding_row].size, j.rows[j.deciding_row].offset) : "";

	switch (j.why) {
	case REASON_NONE:
		break;
	case REASON_NO_OFFSETS:
		return "the sweep has no offsets to compare: every size has only its offset-0 row";
	case REASON_TOO_NOISY:
		return "the passes differ by about " + percent(j.noise) + ", which would hide any penalty";
	case REASON_UNEXPLAINED_ROW:
		return "no power-of-two boundary explains the row of " + row + ": it lies " +
		    std::to_string(static_cast<int>(j.misfit)) + " times the noise from the best explanation";
	case REASON_OPEN_PENALTY:
		return "the passes leave open a penalty of up to " + percent(j.open_penalty) + " on the row of " + row + ", as " +
		    hypothesis_name(j.rivals[0]) + " would give";
	case REASON_RIVALS_CLOSE:
		return "the row of " + row + " differs from the fastest of its size by too little to tell " +
		    hypothesis_name(j.rivals[0]) + " from " + hypothesis_name(j.rivals[1]) + " beside the noise";
	case REASON_RIVALS_UNTOLD:
		return "no row of the sweep tells " + hypothesis_name(j.rivals[0]) + " from " + hypothesis_name(j.rivals[1]);
	case REASON_ONE_ROW: {
		std::string other = hypothesis_name(j.rivals[1]);
		return "only the row of " + row + " tells " + hypothesis_name(j.rivals[0]) + " from " + other +
		    ": it runs slower than " + other + " would give, as other work on the machine can make one row run, while "
		    "a penalty of the drive slows a pattern of rows";
	}
	case REASON_UNSETTLED:
		return unsettled_text(j, j.unsettled);
	case REASON_READ_CACHE:
		if (!j.cache)
			break;
		return "the row of " + row_name(j.cache->size, 0) + ", read again at once, ran " +
		    fixed(j.cache->again_tps / j.cache->first_tps) + " times as fast as the first time: the drive serves "
		    "reads again from a read cache that holds at least the " + size_text(j.cache->span) +
		    " bytes that a row spans, and every row of the sweep reads within them";
	}
	return "";
}

std::string settling_text(const judgement &j, const settling &s)
{
	return s.kind == UNSETTLED_OPEN ? reason_text(j) : unsettled_text(j, s);
}


// "run: settled after 4 passes (38 s)", or "run: not settled after 9 passes (5
// min): inconclusive", where run mode chose the number of passes.
static std::string settled_line(const findings &f)
{
	const run_outcome &r = f.c.run;

	if (!r.until_settled)
		return "";
	return std::string(r.settled ? "run: settled after " : "run: not settled after ") +
	    num(static_cast<uint64_t>(f.j.passes)) + (f.j.passes == 1 ? " pass (" : " passes (") + duration(r.seconds) +
	    (r.settled ? ")\n" : "): inconclusive\n");
}

// How many rows other work on the machine disturbed, where any.
static std::string disturbed_line(const judgement &j)
{
	if (j.disturbed == 0)
		return "";
	return "disturbed: " + num(j.disturbed) + " of " + num(j.rows.size()) + (j.rows.size() == 1 ? " row" : " rows") +
	    " ran far slower in some passes than in their fastest, as other work on the machine makes them; each row is "
	    "judged by its fastest pass, and a quieter machine gives a surer answer.\n";
}

std::string verdict_text(const findings &f)
{
	const verdict_context &c = f.c;
	std::string s = "verdict: " + verdict_headline(f.j) + "\n" + explanation(f) + "\n" + disturbed_line(f.j);

	if (!c.sekto_args.empty())
		s += "sweep: sekto " + words(c.sekto_args) + "\n";
	if (const std::optional<pass_sizing> &z = c.run.sizing)
		s += "sized: -t " + size_text(z->total) + ", from a short sweep of -t " + size_text(z->probe_total) +
		    " whose transfers took " + num(static_cast<uint64_t>(std::lround(z->probe_seconds * 1000))) +
		    " ms: a pass of about " + duration(z->pass_seconds) + ", its shortest row " +
		    num(static_cast<uint64_t>(std::lround(z->shortest_row * 1000))) + " ms (a pass is kept within " +
		    duration(longest_pass) + ", and shortened while every row takes " +
		    num(static_cast<uint64_t>(std::lround(shortest_row * 1000))) + " ms or more).\n";
	s += settled_line(f);
	if (c.have_reported) {
		std::string cmp = comparison(f), note = start_note(f);
		s += reported_line(c.reported) + (c.have_identity ? identity_line(c.identity) : "") + "\n" +
		    (cmp.empty() ? "" : cmp + "\n") + (note.empty() ? "" : note + "\n");
	}
	if (f.write_cache_unpassed)
		s += write_cache_note(f);
	std::string a = advice(f);
	if (!a.empty())
		s += a + "\n";
	return s + partitions_text(f) + "\n" + speed_table(f.j);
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
