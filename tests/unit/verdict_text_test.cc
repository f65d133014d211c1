/*
 * Tests that a judgement of a sweep, joined with a verdict_context that describes the device, mode
 * and run, comes out of derive_findings as findings whose text (verdict_text) and JSON
 * (verdict_json) say the expected things. The helpers build a fixed judgement (judged, one_row)
 * and a context on a device that reports 512-byte sectors (on). text_of chains derive_findings and
 * verdict_text, while lines_of and has_line let a test demand a whole line word for word. The
 * tests cover write-back advice, a flat sweep's "no cost", write-cache warnings, warnings on
 * zero-writing commands, time wording, the sizing and sweep lines, and tool settings for a
 * boundary. Several also expect findings_disagree to return an empty string for the text and JSON
 * of the same findings.
 */
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "findings.h"
#include "findings_agree.h"
#include "known_drives.h"
#include "reasons.h"
#include "render.h"
#include "wording.h"

namespace {

// A judgement of a -l 512 -h 8k -t 64k sweep, as judge() would leave it, without rows.
judgement judged(verdict_kind kind, std::optional<uint64_t> granularity, uint64_t at_least, bool more_data_helps = true)
{
	judgement j;
	j.kind = kind;
	j.sector = 512;
	j.granularity = granularity;
	j.at_least = at_least;
	// Only a misaligned verdict gets an offset, and its two figures sum to 4096 (3584 + 512);
	// every other kind leaves both at zero.
	j.misalignment = kind == VERDICT_MISALIGNED ? 3584 : 0;
	j.fast_offset = kind == VERDICT_MISALIGNED ? 512 : 0;
	// A penalty of 0.5 goes with the kinds that found a cost, and none or inconclusive carry zero.
	j.penalty = kind == VERDICT_NONE || kind == VERDICT_INCONCLUSIVE ? 0 : 0.5;
	j.noise = 0.01;
	j.passes = 3;
	// The reason follows more_data_helps, so a caller that passes false also gets
	// REASON_NO_OFFSETS in place of REASON_TOO_NOISY.
	j.why = more_data_helps ? REASON_TOO_NOISY : REASON_NO_OFFSETS;
	j.more_data_helps = more_data_helps;
	// These are the four figures of the sweep in the comment above: 512-byte sector, -l 512, -h 8k
	// (8192) and -t 64k (65536).
	j.shape = {512, 512, 8192, 65536};
	return j;
}

// A verdict that would rest on the row of 2048 at 1024 alone, against no penalty.
judgement one_row()
{
	// This starts from an inconclusive judgement with no granularity and only a 512-byte bound,
	// then overrides the reason and the answer.
	judgement j = judged(VERDICT_INCONCLUSIVE, std::nullopt, 512, true);
	j.why = REASON_ONE_ROW;
	j.answer = hypothesis{4096, 1536};
	// Clearing the rival leaves the answer with nothing to weigh against.
	j.rival = std::nullopt;
	return j;
}

// Builds a context for the device and mode whose reported geometry gives 512 for logical, physical
// and min_io, and 0 for opt_io, alignment offset and partition start. Tests that need no device or
// no partition start reset those parts afterwards.
verdict_context on(const char *device, transfer_mode mode)
{
	verdict_context c;
	c.device = device;
	c.mode = mode;
	reported_geometry g;
	g.logical = g.physical = g.min_io = 512;
	g.opt_io = g.alignment_offset = g.partition_start = 0;
	c.reported = g;
	return c;
}

// Splits on '\n' through getline, so a last line without a trailing newline is still kept and an
// empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// The text of a verdict on the device.
std::string text_of(const judgement &j, const verdict_context &c)
{
	return verdict_text(derive_findings(j, c, "test"));
}

// Compares whole lines, so a prefix or a substring of a line does not count. This is why the tests
// pass full sentences.
bool has_line(const std::string &text, const std::string &line)
{
	for (const std::string &l : lines_of(text))
		if (l == line)
			return true;
	return false;
}

TEST(Advice, AfterReadsShowNothingTheWriteBackSweepOfTheWholeDisk)
{
	// This line ends in a space on purpose, because each case appends the device that the sweep
	// should name.
	const std::string back = "To clear writes on a disk that holds data, sweep the whole disk with reads written back: "
	                         "sekto-verdict -x -- -r -w -s -l 512 -h 8k -t 64k ";
	const std::string zeros = "On a scratch device, -w writes zero bytes instead and destroys the data at every "
	                          "swept offset: sekto-verdict -x -- -w -s -l 512 -h 8k -t 64k SCRATCH";
	struct {
		const char *name;
		transfer_mode mode;
		const char *device;
		const char *disk;  // the disk it is a partition of
		const char *sweep;  // the device that the write-back sweep names; nullptr for none
	} cases[] = {
	    {"reads of a disk", MODE_READ, "/dev/sdz", "", "/dev/sdz"},
	    // a partition's sweep starts off the disk's boundaries: the whole disk is swept
	    {"reads of a partition", MODE_READ, "/dev/sdz1", "/dev/sdz", "/dev/sdz"},
	    {"tables of no device", MODE_UNKNOWN, "", "", "DISK"},
	    // writes have been measured already
	    {"writes", MODE_WRITE, "/dev/sdz", "", nullptr},
	    {"reads written back", MODE_READWRITE, "/dev/sdz", "", nullptr},
	};
	// Every case judges the same "none" verdict, and only the mode, the device and the disk behind
	// it change.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		verdict_context vc = on(c.device, c.mode);
		// An empty device stands for tables read with no device, so the reported geometry is
		// dropped as well.
		if (*c.device == '\0')
			vc.reported.reset();
		vc.origin.disk = c.disk;
		// A flat answer of 512 with at least 512 is the case in which reads can clear nothing.
		std::string text = text_of(judged(VERDICT_NONE, 512, 512), vc);
		// Modes that already wrote give no write advice at all, so no "-w" may appear anywhere in
		// the text.
		if (c.sweep == nullptr) {
			EXPECT_EQ(text.find("-w"), std::string::npos) << text;
			continue;
		}
		// A partition's sweep names its disk, because the sweep must start on the disk's
		// boundaries. With no device the placeholder DISK is named.
		EXPECT_TRUE(has_line(text, back + c.sweep)) << text;
		EXPECT_TRUE(has_line(text, "Each transfer writes back the bytes it has just read, which keeps the data as long "
		                           "as nothing else writes to the disk; the sweep is refused while anything on the disk "
		                           "is mounted or in use, and a power loss during a write can still damage the "
		                           "physical sector under it."))
		    << text;
		EXPECT_TRUE(has_line(text, zeros)) << text;
	}
}

TEST(Findings, NoCostShowsTheSectorOnlyInWritesThatReachTheMedium)
{
	// This flat sweep has an -h of 8k and a total of 32k, which is why the write-back command
	// expected further down reads -t 32k and not the 64k of judged().
	const judgement flat = judge_passes(512, 512, 8192, 32768, {512, 0, false}, 3, 0.01);
	ASSERT_EQ(flat.kind, VERDICT_NONE);
	const char *const reads_alike = "Reads ran alike at every offset that was tried, each as fast as offset 0 of its "
	                                "size within the noise (reads, 3 passes, noise ";
	const char *const why = "that shows no granularity: a drive that reads ahead, or keeps whole physical sectors in "
	                        "its cache, serves a read that starts off a physical sector as fast as one on it";
	const char *const hdd = " The OS reports this drive rotational, and hard disks read ahead.";
	struct {
		const char *name;
		transfer_mode mode;
		std::optional<bool> synced, rotational;
		bool stops;  // O_SYNC stops at the drive's write cache, as on FreeBSD
		const char *gap;  // the JSON's granularity_unknown; nullptr where the granularity is the sector
		const char *says;
	} cases[] = {
	    {"reads", MODE_READ, std::nullopt, false, false, "reads", why},
	    {"reads of a hard disk", MODE_READ, std::nullopt, true, false, "reads", hdd},
	    {"reads of an SSD", MODE_READ, std::nullopt, false, false, "reads", why},
	    {"tables", MODE_UNKNOWN, std::nullopt, std::nullopt, false, "mode_unknown", "if they are reads, a drive that"},
	    {"writes without -s", MODE_READWRITE, false, std::nullopt, false, "write_cache", "write cache may have taken"},
	    {"synced writes that stop at the cache", MODE_WRITE, true, std::nullopt, true, "write_cache", "may have taken"},
	    {"synced writes", MODE_WRITE, true, true, false, nullptr, "so the 512-byte logical sector is the granularity"},
	    {"synced reads written back", MODE_READWRITE, true, std::nullopt, false, nullptr, "is the granularity"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		verdict_context vc = on("/dev/sdz", c.mode);
		vc.synced = c.synced;
		vc.sync_stops_at_cache = c.stops;
		vc.identity = drive_identity{};
		vc.identity->model = "ATA TOSHIBA HDWD110";
		vc.identity->rotational = c.rotational;
		// One findings value feeds both the text and the JSON, so the checks below compare two
		// renderings of the same result.
		findings f = derive_findings(flat, vc, "test");
		std::string text = verdict_text(f), doc = verdict_json(f);
		nlohmann::json o = nlohmann::json::parse(doc);
		EXPECT_EQ(findings_disagree(text, doc), "") << text;
		EXPECT_NE(text.find(c.says), std::string::npos) << text;
		EXPECT_EQ(o["verdict"], "none");
		// Only reads on a drive reported rotational set this flag. An unknown rotational value
		// counts as not rotational through value_or(false).
		EXPECT_EQ(f.hard_disk_reads_ahead, c.mode == MODE_READ && c.rotational.value_or(false));
		EXPECT_EQ(text.find(hdd) != std::string::npos, f.hard_disk_reads_ahead) << text;
		EXPECT_EQ(o["hard_disk_reads_ahead"], f.hard_disk_reads_ahead);
		// the answer names reads that paid nothing as such; the line of -a's summary is the JSON's
		EXPECT_EQ(text.substr(0, text.find('\n')), "verdict: " + o["summary"].get<std::string>());
		EXPECT_EQ(o["summary"], c.mode == MODE_READ ? "no cost in reads at any offset that was tried"
		                                            : "no penalty at any offset that was tried");
		// Only synced writes that pass the cache reach the medium. They make the 512-byte logical
		// sector the granularity, so the boundary is 512 with no-cost advice.
		if (c.gap == nullptr) {
			EXPECT_EQ(o["granularity"], 512);
			EXPECT_TRUE(o["granularity_unknown"].is_null());
			EXPECT_EQ(f.advice, ADVICE_NO_COST);
			EXPECT_EQ(o["boundary"]["bytes"], 512);
			continue;
		}
		// Every other case leaves the granularity unknown and names the reason instead. The advice
		// then falls back to the safe 4096-byte boundary on a 1 MiB alignment (2048 sectors × 512
		// = 1048576 bytes).
		EXPECT_TRUE(o["granularity"].is_null()) << doc;
		EXPECT_EQ(o["granularity_unknown"], c.gap);
		EXPECT_EQ(text.find("granularity as far as"), std::string::npos) << text;
		EXPECT_EQ(text.find("is the granularity"), std::string::npos) << text;
		// until a sweep that can show the physical sector has, the one that drives most often hide is safe
		EXPECT_EQ(f.advice, ADVICE_UNCLEARED);
		EXPECT_EQ(o["advice"]["align_to"], 1048576);
		EXPECT_EQ(o["advice"]["file_system_block_at_least"], 4096);
		EXPECT_EQ(o["boundary"]["bytes"], 4096);
		EXPECT_EQ(o["boundary"]["source"], "safe");
		EXPECT_NE(text.find("\ntools: for 4096 bytes, the safe choice while no write that reached the medium has "
		                    "shown the physical sector: drives most often hide 4096-byte physical sectors, and 4096 "
		                    "bytes suit the 512-byte logical sector as well: sfdisk with start= a multiple of 2048 "
		                    "sectors; mkfs.ext4 -b 4096;"),
		    std::string::npos) << text;
		if (c.mode == MODE_READ) {
			EXPECT_NE(text.find(reads_alike), std::string::npos) << text;
			EXPECT_TRUE(has_line(text, "advice: reads cannot show the physical sector: until reads written back show "
			                           "it, align partitions on 1 MiB and use a file system block size of at least "
			                           "4096 bytes, which suit the 4096-byte physical sectors that drives most often "
			                           "hide."))
			    << text;
			// The advised check is the synced write-back sweep (-r -w -s) of the same sizes on the
			// same device.
			EXPECT_EQ(joined_words(f.write_back_check), "sekto-verdict -x -- -r -w -s -l 512 -h 8k -t 32k /dev/sdz");
		}
	}
}

// The synced write-back that reads advise, on the disk under every layer, and never on the layer itself.
TEST(Advice, AfterNoCostInReadsTheWriteBackOfTheDiskBeneathTheLayers)
{
	const judgement flat = judge_passes(512, 512, 8192, 32768, {512, 0, false}, 3, 0.01);
	verdict_context vc = on("/dev/dm-0", MODE_READ);
	device_stack st;
	// Each layer names its device, its kind, the device beneath and an offset. The crypt target
	// sits 2 MiB into a partition that starts 1 MiB into the disk, so it starts at 3 MiB, 3145728
	// bytes.
	st.layers = {{"/dev/dm-0", "device-mapper crypt target", "/dev/sdz1", 2097152},
	    {"/dev/sdz1", "partition", "/dev/sdz", 1048576}};
	st.bottom = "/dev/sdz";
	st.start = 3145728;
	vc.stack = st;
	// Clearing the reported partition start leaves the stack as the only account of where the
	// device lies.
	vc.reported->partition_start.reset();
	findings f = derive_findings(flat, vc, "test");
	std::string text = verdict_text(f);
	EXPECT_FALSE(f.granularity);
	EXPECT_EQ(f.advice, ADVICE_UNCLEARED);
	// The sweep names the bottom disk /dev/sdz, never /dev/dm-0 or /dev/sdz1.
	EXPECT_TRUE(has_line(text, "To clear writes on a disk that holds data, sweep the whole disk with reads written "
	                           "back: sekto-verdict -x -- -r -w -s -l 512 -h 8k -t 32k /dev/sdz"))
	    << text;
	EXPECT_NE(text.find("the sweep is refused while anything on the disk is mounted or in use"), std::string::npos);
	EXPECT_EQ(findings_disagree(text, verdict_json(f)), "") << text;
}

TEST(Advice, NoAllClearThatTheDrivesWriteCacheMayHaveGiven)
{
	const std::string unsynced = "the drive's write cache may have taken them, and they clear nothing";
	const std::string note = "write cache: on this system O_SYNC does not carry a write past a disk's volatile write "
	                         "cache, so a write that the cache takes says nothing of the medium";
	// may_hide holds for a "none" whose writes may have ended in the cache: tables of unknown
	// mode, unsynced writes, and synced writes where O_SYNC stops at the cache. A hidden verdict
	// never sets it, since a cost was found anyway.
	struct {
		const char *name;
		verdict_kind kind;
		transfer_mode mode;
		std::optional<bool> synced;
		bool stops;  // O_SYNC stops at the drive's cache, as on FreeBSD
		bool may_hide;
		bool says_unsynced, says_note;
	} cases[] = {
	    // tables from files do not say whether their writes were synced
	    {"none, tables", VERDICT_NONE, MODE_UNKNOWN, std::nullopt, false, true, true, false},
	    {"hidden, tables", VERDICT_HIDDEN, MODE_UNKNOWN, std::nullopt, false, false, false, false},
	    {"none, synced writes", VERDICT_NONE, MODE_WRITE, true, false, false, false, false},
	    {"none, writes without -s", VERDICT_NONE, MODE_READWRITE, false, false, true, true, false},
	    {"none, synced writes that stop at the cache", VERDICT_NONE, MODE_WRITE, true, true, true, false, true},
	    // the write checks that reads advise are writes too
	    {"none, reads where O_SYNC stops at the cache", VERDICT_NONE, MODE_READ, false, true, false, false, true},
	    {"hidden, reads where O_SYNC stops at the cache", VERDICT_HIDDEN, MODE_READ, false, true, false, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		verdict_context vc = on("/dev/sdz", c.mode);
		vc.synced = c.synced;
		vc.sync_stops_at_cache = c.stops;
		// A "none" is judged at 512 and any other kind at 4096, each with a bound of at least 512.
		findings f = derive_findings(judged(c.kind, c.kind == VERDICT_NONE ? 512 : 4096, 512), vc, "test");
		std::string text = verdict_text(f);
		EXPECT_EQ(f.write_cache_may_hide, c.may_hide);
		EXPECT_EQ(text.find(unsynced) != std::string::npos, c.says_unsynced) << text;
		if (c.says_unsynced) {
			// Tables can only speak of writes conditionally, while a known mode states them as
			// fact.
			EXPECT_NE(text.find(c.mode == MODE_UNKNOWN ? "If these were writes " : "These writes were made "),
			    std::string::npos) << text;
		}
		EXPECT_EQ(text.find(note) != std::string::npos, c.says_note) << text;
		// Within the O_SYNC note, the clause about the writes here appears only when they may have
		// been hidden. Reads get the note for the writes they advise but not the clause.
		if (c.says_note) {
			EXPECT_EQ(text.find(", and the writes here may have been taken so") != std::string::npos, c.may_hide) << text;
		}
		EXPECT_EQ(nlohmann::json::parse(verdict_json(f))["write_cache"]["may_hide"], c.may_hide);
	}
}

// Whether a line offers sekto's -w alone, which writes zero bytes, rather than -r -w.
bool offers_zeros(const std::string &line)
{
	// Reads the line word by word and keeps the previous word. "-w" or "-w," counts unless "-r"
	// comes just before it, so "-r -w" does not count and "-s -w" does.
	std::istringstream in(line);
	std::string word, before;
	for (; in >> word; before = word)
		if ((word == "-w" || word == "-w,") && before != "-r")
			return true;
	return false;
}

TEST(Advice, NoLineOffersWritesOfZerosWithoutSayingTheyDestroyData)
{
	// Seven judgements cover every verdict kind and both reasons for inconclusive, as well as
	// one_row. Across four modes that makes 28 texts.
	const judgement answers[] = {
	    judged(VERDICT_NONE, 512, 512),
	    judged(VERDICT_HIDDEN, 4096, 4096),
	    judged(VERDICT_HIDDEN, std::nullopt, 4096),
	    judged(VERDICT_MISALIGNED, 4096, 4096),
	    judged(VERDICT_INCONCLUSIVE, std::nullopt, 512, true),
	    judged(VERDICT_INCONCLUSIVE, std::nullopt, 512, false),
	    one_row(),
	};
	// The count makes sure the check below really ran on zero-writing lines and did not pass
	// vacuously.
	int offered = 0;
	for (transfer_mode mode : {MODE_UNKNOWN, MODE_READ, MODE_WRITE, MODE_READWRITE}) {
		for (const judgement &j : answers) {
			std::string text = text_of(j, on("/dev/sdz", mode));
			for (const std::string &line : lines_of(text)) {
				if (!offers_zeros(line))
					continue;
				offered++;
				// Every line that offers -w without -r must warn in the same line that it destroys
				// the data.
				EXPECT_NE(line.find("destroys the data"), std::string::npos) << line;
			}
		}
	}
	// the "none" of reads (and of tables of unknown mode) and each -w sweep's settling commands,
	// the one that measures the same sweep again on a quiet machine among them
	EXPECT_EQ(offered, 2 + 4);
}

TEST(Text, AWriteBackSweepIsNamedSo)
{
	judgement j = judged(VERDICT_HIDDEN, 4096, 4096);
	verdict_context c = on("/dev/sdz", MODE_READWRITE);
	// A write-back run is labelled "reads written back" in the sweep's bracket, with its passes
	// and noise as a percentage (0.01 → 1%).
	EXPECT_NE(text_of(j, c).find("(reads written back, 3 passes, noise 1%)"), std::string::npos);

	// An unknown mode gives JSON null for both the mode and write_back, and not false.
	struct {
		transfer_mode mode;
		const char *json;
	} cases[] = {
	    {MODE_READWRITE, "\"mode\": \"readwrite\",\n  \"write_back\": true,\n"},
	    {MODE_WRITE, "\"mode\": \"write\",\n  \"write_back\": false,\n"},
	    {MODE_READ, "\"mode\": \"read\",\n  \"write_back\": false,\n"},
	    {MODE_UNKNOWN, "\"mode\": null,\n  \"write_back\": null,\n"},
	};
	for (const auto &m : cases) {
		// c is reused and only its mode changes, so each case renders the same judgement.
		c.mode = m.mode;
		EXPECT_NE(verdict_json(derive_findings(j, c, "test")).find(m.json), std::string::npos) << m.json;
	}

	// the partitions of a disk that showed nothing in a synced write-back sweep: no word of reads hiding it
	c.mode = MODE_READWRITE;
	c.synced = true;
	judgement none = judged(VERDICT_NONE, 512, 512);
	partition_info p;
	p.name = "sdz1";
	// A 1 MiB partition that starts at 1 MiB, aligned on the 512-byte boundary being judged.
	p.start = p.size = 1048576;
	p.alignment_offset = 0;
	c.partitions = {{p}};
	std::string text = text_of(none, c);
	// The partitions line states the boundary it judges against and says the penalty-free result
	// came from reads written back.
	EXPECT_TRUE(has_line(text, "partitions of /dev/sdz, judged against 512 bytes, the larger of the logical sector "
	                           "and the physical sector the OS reports: the drive showed no penalty in reads written "
	                           "back:"))
	    << text;
}

// Values are rounded to the nearest whole unit: 0.4 µs is said as "under 1 µs" and 0.6 µs as "1
// µs". A rounding that reaches 1000 moves up a unit, as 999.6 µs becomes "1 ms". The last two
// cases show 119.4 s kept in seconds and 300 s said as 5 min.
TEST(Text, TimesInTheUnitTheyNeed)
{
	struct {
		double seconds;
		const char *said;
	} cases[] = {
	    {0, "under 1 µs"},
	    {0.0000004, "under 1 µs"},
	    {0.0000006, "1 µs"},
	    {0.000085, "85 µs"},
	    {0.0009994, "999 µs"},
	    // rounded up to the next unit, said in it
	    {0.0009996, "1 ms"},
	    {0.042, "42 ms"},
	    {0.9994, "999 ms"},
	    {0.9996, "1 s"},
	    {38, "38 s"},
	    {119.4, "119 s"},
	    {300, "5 min"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(duration(c.seconds), c.said) << c.seconds;
}

TEST(Text, TheSizingLineStatesRealFiguresAndRowsTooShortToTime)
{
	judgement j = judged(VERDICT_NONE, 512, 512);
	// Four rows with three disturbed produce the "3 of 4 rows" in the expected lines.
	j.rows.resize(4);
	j.disturbed = 3;
	verdict_context c = on("/dev/sdz", MODE_READ);
	pass_sizing z;
	z.probe_total = 65536;
	// A single segment covers every size, so the line gives one total, -t 1m (1048576), with no
	// sizes beside it.
	z.segments = {{512, 32768, 1048576}};
	z.pass_limit = 60;
	// A row floor of 0.03 s and a pass limit of 60 s appear in the text as "30 ms" and "60 s".
	z.row_floor = 0.03;
	struct {
		double probe, pass, row;
		const char *sized, *disturbed;
	} cases[] = {
	    // a fast device: its rows last microseconds, which a stall can outlast
	    {0.00085, 0.0136, 0.000095,
	        "sized: -t 1m, from a short sweep of -t 64k whose transfers took 850 µs: a pass of about 14 ms, its shortest "
	        "row 95 µs, too short to time: a stall of the machine of 1 ms or so would outlast it (a pass is kept within "
	        "60 s, and each size's total is shortened while every row of that size takes 30 ms or more).",
	        "disturbed: 3 of 4 rows ran far slower in some passes than in their fastest, as rows too short to time do; "
	        "each row is judged by its fastest pass, and a larger total (sekto's -t) gives a surer answer."},
	    // rows of some milliseconds can be timed, and what disturbs them is other work
	    {0.04, 0.64, 0.0025,
	        "sized: -t 1m, from a short sweep of -t 64k whose transfers took 40 ms: a pass of about 640 ms, its shortest "
	        "row 3 ms (a pass is kept within 60 s, and each size's total is shortened while every row of that size takes 30 ms or more).",
	        "disturbed: 3 of 4 rows ran far slower in some passes than in their fastest, as other work on the machine "
	        "makes them; each row is judged by its fastest pass, and a quieter machine gives a surer answer."},
	};
	for (const auto &k : cases) {
		z.probe_seconds = k.probe;
		z.pass_seconds = k.pass;
		z.shortest_row = k.row;
		c.run.sizing = z;
		findings f = derive_findings(j, c, "test");
		std::string text = verdict_text(f);
		EXPECT_TRUE(has_line(text, k.sized)) << text;
		EXPECT_TRUE(has_line(text, k.disturbed)) << text;
		auto sized = nlohmann::json::parse(verdict_json(f))["sweep"]["sized"];
		EXPECT_EQ(sized["shortest_row_seconds"], k.row);
		// Rows count as untimed below 1 ms. Case one (95 µs) is untimed and case two (2.5 ms, said
		// as 3 ms) is not.
		EXPECT_EQ(sized["rows_untimed"], k.row < 0.001);
	}
}

TEST(Text, TotalsOfTheirOwnAreNamedWithTheirSizesAndEveryRun)
{
	judgement j = judged(VERDICT_NONE, 512, 512);
	verdict_context c = on("/dev/sdz", MODE_READ);
	// The sweep line rebuilds this command with "-o PLACE" set before the device.
	c.sekto_args = {"-h", "32k", "/dev/sdz"};
	pass_sizing z;
	z.probe_total = 32768;
	z.probe_seconds = 0.54;
	z.pass_seconds = 2.1;
	z.shortest_row = 0.038;
	z.pass_limit = 60;
	z.row_floor = 0.03;
	// Each segment is a minimum size, a maximum size and a total. A range is said "512 to 8k" and
	// a single size alone, joined as "A, B and C".
	z.segments = {{512, 8192, 65536}, {16384, 16384, 131072}, {32768, 32768, 262144}};
	c.run.sizing = z;
	pass_places p;
	// Each pass gets a place of its own, written in the largest unit that divides it: 5368709120 =
	// 5 × 2^30 is 5g, and 5473566720 = 5220 × 2^20 is 5220m.
	p.starts = {5368709120, 5473566720};
	p.room = 68719476736;
	c.run.places = p;
	findings f = derive_findings(j, c, "test");
	std::string text = verdict_text(f);
	EXPECT_TRUE(has_line(text, "sized: -t 64k for 512 to 8k, 128k for 16k and 256k for 32k, from a short sweep of -t 32k whose "
	                           "transfers took 540 ms: a pass of about 2 s, its shortest row 38 ms (a pass is kept within 60 s, "
	                           "and each size's total is shortened while every row of that size takes 30 ms or more)."))
	    << text;
	EXPECT_TRUE(has_line(text, "sweep: sekto -h 32k -o PLACE /dev/sdz, one run for each total sized, each pass reading a place "
	                           "of its own: PLACE 5g, 5220m"))
	    << text;
	auto segments = nlohmann::json::parse(verdict_json(f))["sweep"]["sized"]["segments"];
	// dump() writes keys in sorted order, because nlohmann::json keeps objects in a std::map by
	// default. That makes this string stable.
	EXPECT_EQ(segments.dump(), "[{\"maxsize\":8192,\"minsize\":512,\"total\":65536},{\"maxsize\":16384,\"minsize\":16384,"
	                           "\"total\":131072},{\"maxsize\":32768,\"minsize\":32768,\"total\":262144}]");
	// two totals: "and" between them, no comma
	z.segments = {{512, 16384, 131072}, {32768, 32768, 262144}};
	// With two totals only "and" separates them, as the comment above says.
	c.run.sizing = z;
	EXPECT_TRUE(verdict_text(derive_findings(j, c, "test")).find("sized: -t 128k for 512 to 16k and 256k for 32k, from") !=
	    std::string::npos);
}

TEST(Text, TheReportedSectorBesideABoundIsNeitherMatchedNorExceeded)
{
	// at least 4096 measured: a reported 4096 or 8192 may be the very boundary, or not
	for (int64_t phys : {4096, 8192}) {
		verdict_context c = on("/dev/sdz", MODE_READ);
		c.reported->physical = phys;
		// A hidden verdict with no granularity gives only a bound of at least 4096, so any
		// reported physical size of 4096 or more is merely allowed.
		std::string text = text_of(judged(VERDICT_HIDDEN, std::nullopt, 4096), c);
		EXPECT_NE(text.find("It reports " + std::to_string(phys) +
		              "-byte physical sectors, which the bound of at least 4096 bytes measured allows."),
		    std::string::npos)
		    << text;
		EXPECT_EQ(text.find("matches"), std::string::npos) << text;
		EXPECT_EQ(text.find("below the physical sector size"), std::string::npos) << text;
	}
}

}  // namespace

namespace {

TEST(Advice, TheBoundaryInTheToolsOwnWords)
{
	struct {
		const char *name;
		uint64_t p;
		uint32_t max;
		const char *boundary;
		std::vector<const char *> says;
	} cases[] = {
	    {"4096", 4096, 16384, "for the 4096-byte boundary: ",
	        {"zpool create -o ashift=12;", "mkfs.xfs -s size=4096;", "mkfs.ext4 -b 4096;", "--sector-size 4096;"}},
	    // ext4 and XFS stop at the 4096-byte page here, LUKS2 at 4096 itself
	    {"8192", 8192, 32768, "for the 8192-byte boundary: ",
	        {"zpool create -o ashift=13;", "mkfs.ext4 falls short: Linux mounts no ext4 block larger than the page, 4096",
	            "mkfs.xfs falls short", "cryptsetup luksFormat falls short: LUKS2's sector is at most 4096"}},
	    {"16384", 16384, 65536, "for the 16384-byte boundary: ", {"zpool create -o ashift=14;", "mkfs.ext4 falls short"}},
	    // a bound: floors, and what cannot reach even the floor falls short
	    {"at least 8192", 8192, 8192, "for a boundary of at least 8192 bytes, each value a floor",
	        {"zpool create -o ashift=13 or larger;", "mkfs.ext4 falls short", "cryptsetup luksFormat falls short",
	            "sfdisk with start= a multiple of 2048 sectors;"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		judgement j = judge_passes(512, 512, c.max, 16 * c.max, {c.p, 0, false}, 3, 0.01);
		// The headline is printed if the judgement is not hidden, since every later check depends
		// on that kind.
		ASSERT_EQ(j.kind, VERDICT_HIDDEN) << verdict_headline(j, MODE_UNKNOWN);
		findings f = derive_findings(j, on("/dev/sdz", MODE_READ), "test");
		std::string text = text_of(j, on("/dev/sdz", MODE_READ));
		// Adding 1 skips the newline before "tools: ", and the next cut keeps the rest of that
		// single line.
		std::string line = text.substr(text.find("\ntools: ") + 1);
		line = line.substr(0, line.find('\n'));
		EXPECT_NE(line.find(c.boundary), std::string::npos) << line;
		for (const char *s : c.says)
			EXPECT_NE(line.find(s), std::string::npos) << s << "\n" << line;
		// the JSON gives ashift as a number a script can use, and no value where a tool falls short
		nlohmann::json tools = nlohmann::json::parse(verdict_json(f))["advice"]["tools"];
		for (const nlohmann::json &t : tools["settings"]) {
			if (t["tool"] == "zpool create") {
				// ashift is log2 of the boundary: 4096 → 12, 8192 → 13, 16384 → 14.
				EXPECT_EQ(t["value"], c.p == 4096 ? 12 : c.p == 8192 ? 13 : 14);
			}
			// In the JSON, a tool that falls short has a null value, and every other tool has a
			// number.
			EXPECT_EQ(t["value"].is_null(), t["falls_short"].get<bool>()) << t["tool"];
		}
		EXPECT_EQ(tools["at_least"], c.max == c.p);
	}
}

}  // namespace
