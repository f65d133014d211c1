// Every disk judged: the disks each system lists, -a's operands, the
// summary, the one JSON document and the status of the run, and the line of
// each disk under way on a terminal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sysexits.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alldisks.h"
#include "disklines.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

// The sort needs natural_less to be a strict weak order, which the irreflexive case below checks.
// Runs of digits compare by value, so "loop2" precedes "loop10", and "loop01" (1) precedes "loop2"
// (2).
TEST(Disks, NaturalOrderTakesDigitsByTheirValue)
{
	std::vector<std::string> names = {"sdb", "loop10", "nvme0n10", "loop2", "sda", "nvme0n2", "nvme1n1", "vda",
	    "loop01"};
	std::sort(names.begin(), names.end(), natural_less);
	EXPECT_EQ(names, (std::vector<std::string>{"loop01", "loop2", "loop10", "nvme0n2", "nvme0n10", "nvme1n1", "sda",
	                     "sdb", "vda"}));
	EXPECT_FALSE(natural_less("loop2", "loop2"));
	EXPECT_TRUE(natural_less("sd", "sda"));
	// the kernel's own order past sdz, and of a letter beside a digit
	EXPECT_TRUE(natural_less("sdz", "sdaa"));
	EXPECT_FALSE(natural_less("sdaa", "sdz"));
	EXPECT_TRUE(natural_less("sdaa", "sdab"));
	EXPECT_TRUE(natural_less("mmcblk0", "mmcblk1"));
}

// A /sys/block of whole disks with the sizes given (in 512-byte units), and one without a size at all.
std::string fake_block(const std::vector<std::pair<std::string, int>> &disks)
{
	// mkdtemp rewrites the trailing X's of dir in place, so afterwards dir holds the path of the
	// directory it made.
	char dir[] = "/tmp/sekto-block-XXXXXX";
	std::string root = mkdtemp(dir) != nullptr ? dir : "";

	for (const auto &d : disks) {
		fs::create_directories(root + "/" + d.first);
		// Written as a decimal count followed by a newline, the way a sysfs size file reads.
		std::ofstream(root + "/" + d.first + "/size") << d.second << "\n";
	}
	// A disk directory with no size file, which the listing must skip.
	fs::create_directories(root + "/sizeless");
	return root;
}

TEST(Disks, SysfsListsWholeDisksWithMediaButNotThoseOnOthersOrInRam)
{
	// Only loop2, loop10, nvme0n1 and sda may be kept. Size 0 (sdb, loop0, sr0) means no media,
	// dm-0 and md127 lie on other disks, ram0 and zram0 are in memory, and sizeless has no size.
	std::string root = fake_block({{"sdb", 0}, {"sda", 1000}, {"loop0", 0}, {"loop10", 8}, {"loop2", 8},
	    {"dm-0", 8}, {"md127", 8}, {"ram0", 8}, {"zram0", 8}, {"nvme0n1", 8}, {"sr0", 0}});
	// A stale entry, so that the test also checks the vector is replaced rather than appended to.
	std::vector<std::string> disks = {"left over"};

	EXPECT_EQ(sysfs_disks(root, disks), 0);
	EXPECT_EQ(disks, (std::vector<std::string>{"/dev/loop2", "/dev/loop10", "/dev/nvme0n1", "/dev/sda"}));
	fs::remove_all(root);
	// Once the directory is gone, the call fails with -1 and still leaves the vector emptied.
	EXPECT_EQ(sysfs_disks(root, disks), -1);
	EXPECT_TRUE(disks.empty());
}

TEST(Disks, KernDisksAreDevicePathsInNaturalOrder)
{
	// The names are split on blanks, including the trailing newline, given a /dev/ prefix and
	// sorted naturally, so da2 comes before da10.
	EXPECT_EQ(kern_disks("cd0 ada1 da10 ada0 da2\n"),
	    (std::vector<std::string>{"/dev/ada0", "/dev/ada1", "/dev/cd0", "/dev/da2", "/dev/da10"}));
	EXPECT_TRUE(kern_disks("").empty());
}

TEST(Disks, OperandsSplitIntoSektosOptionsAndTheDisksAfterThem)
{
	struct split_case {
		std::vector<std::string> operands, options, disks;
	} cases[] = {
	    {{}, {}, {}},
	    {{"/dev/sda", "/dev/sdb"}, {}, {"/dev/sda", "/dev/sdb"}},
	    {{"-l", "512", "-h8k", "/dev/sda"}, {"-l", "512", "-h8k"}, {"/dev/sda"}},
	    {{"-rs", "--", "-odd-name"}, {"-rs"}, {"-odd-name"}},
	};
	// Values may follow an option as the next operand ("-l 512") or be attached to it ("-h8k"). A
	// "--" ends the options and is kept in neither list, so "-odd-name" counts as a disk.
	for (const split_case &c : cases) {
		all_disks_request r;
		std::string why;
		ASSERT_TRUE(split_disk_operands(c.operands, r, why)) << why;
		EXPECT_EQ(r.sekto_options, c.options);
		EXPECT_EQ(r.disks, c.disks);
	}
}

TEST(Disks, OperandsThatWriteOrThatSektoRefusesAreRefused)
{
	struct refused_case {
		std::vector<std::string> operands;
		const char *why;
	} cases[] = {
	    {{"-w", "/dev/sda"}, "-a only reads: sekto's -w would write to every disk"},
	    {{"-r", "-l", "512", "-w"}, "-a only reads: sekto's -w would write to every disk"},
	    {{"-l", "3", "/dev/sda"}, "-a: sekto's option -l: not a power of two"},
	    {{"-q"}, "-a: sekto's option -q is unknown or lacks its value"},
	    {{"-t"}, "-a: sekto's option -t is unknown or lacks its value"},
	};
	// -w is refused wherever it stands, even last with no disk after it. A value is checked as
	// sekto would check it: 3 is not a power of two. An option with no value, like a bare -t, is
	// refused too.
	for (const refused_case &c : cases) {
		all_disks_request r;
		std::string why;
		EXPECT_FALSE(split_disk_operands(c.operands, r, why));
		EXPECT_EQ(why, c.why);
	}
}

// A disk judged, with the verdict's JSON given.
disk_result judged(const std::string &device, const std::string &verdict)
{
	disk_result r;
	r.device = device;
	r.judged = true;
	r.verdict = verdict;
	return r;
}

// A disk not judged, for reason; with refused, because its open was refused.
disk_result not_judged(const std::string &device, const std::string &reason, bool refused = false)
{
	// judged is left at disk_result's default; the JSON test below expects that default to be
	// false.
	disk_result r;
	r.device = device;
	r.reason = reason;
	r.refused = refused;
	return r;
}

TEST(Disks, ARunThatJudgesNoDiskFailsSayingWhy)
{
	disk_result ok = judged("/dev/sda", "{}"), denied = not_judged("/dev/sdb", "Permission denied", true),
	            unswept = not_judged("/dev/null", "sekto: ioctl(/dev/null, DIOCGSECTORSIZE): Inappropriate ioctl");
	struct status_case {
		std::vector<disk_result> results;
		int status;
	} cases[] = {
	    {{ok}, 0},
	    // one disk judged is a run that went through, whatever the others did
	    {{denied, ok, unswept}, 0},
	    {{denied}, EX_NOPERM},
	    {{denied, not_judged("/dev/sdc", "Operation not permitted", true)}, EX_NOPERM},
	    // a disk that could be opened, but not judged, is no refusal
	    {{denied, unswept}, EX_NOINPUT},
	    {{unswept}, EX_NOINPUT},
	    {{}, EX_NOINPUT},
	};
	// Any judged disk makes the run succeed. With none judged, EX_NOPERM is returned only when
	// every disk's open was refused. Any other failure, or an empty list, gives EX_NOINPUT.
	for (const status_case &c : cases)
		EXPECT_EQ(all_disks_status(c.results), c.status) << c.results.size() << " disks";
}

TEST(Disks, SummaryHasARowPerDiskInColumnsTwoBlanksApart)
{
	std::vector<disk_result> results = {
	    judged("/dev/sda", R"({"summary": "hidden 4096-byte physical sectors behind 512-byte logical ones",
	        "reported": {"logical": 512, "physical": 512, "model": "ATA  Some\tDisk "},
	        "partitions": [{"name": "sda1", "cost": {"kind": "measured", "sizes": [{"slower": 0.33}, {"slower": 0.49}]}},
	            {"name": "sda2", "cost": {"kind": "none", "sizes": []}}, {"name": "sda3", "cost": null},
	            {"name": "md0", "cost": {"kind": "measured", "sizes": [{"slower": 0.004}]}},
	            {"name": "sda4", "cost": {"kind": "unmeasured", "sizes": []}}]})"),
	    judged("/tmp/file", R"({"summary": "no penalty at any offset that was tried"})"),
	    not_judged("/dev/vda", "Operation not permitted"),
	    judged("/dev/loop0", R"({"summary": "inconclusive", "reported": {"logical": 4096, "physical": null,
	        "model": null}, "partitions": []})"),
	};

	// The count is taken from the second argument (5), not from the four results. Runs of blanks
	// in the model collapse ("ATA  Some\tDisk " becomes "ATA Some Disk"), and a null becomes "-".
	// A partition shows its largest slowdown (0.49 gives 49%, 0.004 gives "under 1%"). Costs of
	// kind none, null or unmeasured are left out. Each column is padded to its widest cell plus
	// two blanks, except in a not-judged row.
	EXPECT_EQ(summary_text(results, 5, false),
	    "summary: 3 of 5 disks judged\n"
	    "disk        model          reports  measured                                                        "
	    "partitions that pay\n"
	    "/dev/sda    ATA Some Disk  512/512  hidden 4096-byte physical sectors behind 512-byte logical ones  "
	    "sda1 49%, md0 under 1%\n"
	    "/tmp/file   -              -        no penalty at any offset that was tried                         -\n"
	    "/dev/vda    not judged: Operation not permitted\n"
	    "/dev/loop0  -              4096/-   inconclusive                                                    -\n");
	// One disk takes the singular "disk", and a true third argument appends that the run was
	// stopped.
	EXPECT_EQ(summary_text({not_judged("/dev/sda", "stopped")}, 1, true),
	    "summary: 0 of 1 disk judged; the run was stopped\n"
	    "disk      model  reports  measured  partitions that pay\n"
	    "/dev/sda  not judged: stopped\n");
}

TEST(Disks, OneJsonDocumentHoldsEachDisksOwnOrWhyNot)
{
	std::string own = R"({"format": 2, "verdict": "none", "device": "/dev/sda"})";
	// ordered_json keeps the order of keys, so comparing the dumps checks that order too. Each
	// verdict is nested as a parsed object, not as a string.
	auto doc = nlohmann::ordered_json::parse(
	    all_disks_json({judged("/dev/sda", own), not_judged("/dev/vda", "Operation not permitted")}, true));

	EXPECT_EQ(doc.dump(), nlohmann::ordered_json({{"format", 2}, {"tool", {{"name", "sekto-verdict"},
	                                                  {"version", SEKTO_VERSION}}},
	                          {"disks", {{{"device", "/dev/sda"}, {"judged", true},
	                                         {"verdict", nlohmann::ordered_json::parse(own)}},
	                                        {{"device", "/dev/vda"}, {"judged", false},
	                                            {"reason", "Operation not permitted"}}}},
	                          {"stopped", true}})
	                          .dump());
}

}  // namespace

namespace {

TEST(DiskLines, ALineSaysThePassAndTheRowUnderWayAndMessagesStandApart)
{
	// s carries state across calls, so a row cut between chunks is still read: the count and size
	// in one chunk, its offset and step in the next.
	disk_screen s;
	// The backspaces move the cursor back over the bar, so a bar fed twice is shown only once.
	std::string bar = " [--O--------------------]" + std::string(26, '\b');
	struct step {
		std::string bytes;
		std::vector<std::string> messages;
		const char *line;
	} steps[] = {
	    {"", {}, "disk 1 of 4: /dev/sda: before the passes"},
	    {"pass 1 of 2\n   count    size  offset    step        msec     tps    kBps\n\n    2048     512",
	        {}, "disk 1 of 4: /dev/sda: pass 1 of 2"},
	    {"       0    2048  ", {}, "disk 1 of 4: /dev/sda: pass 1 of 2: size 512 at offset 0"},
	    {bar + bar, {}, "disk 1 of 4: /dev/sda: pass 1 of 2: size 512 at offset 0 [--O--------------------]"},
	    // the row ends, and sekto says why it stops; a message of the judging's own is kept apart too
	    {"        3  624390  312195\nsekto: read(/dev/sda): Input/output error\nsekto-verdict: no\n",
	        {"sekto: read(/dev/sda): Input/output error", "sekto-verdict: no"}, "disk 1 of 4: /dev/sda: pass 1 of 2"},
	    {"pass 2 of 2 (the last took 420 ms; about 420 ms to go)\n    1024    1024     512    4096" + bar, {},
	        "disk 1 of 4: /dev/sda: pass 2 of 2 (the last took 420 ms; about 420 ms to go): size 1024 at offset 512 "
	        "[--O--------------------]"},
	};
	for (const step &k : steps) {
		EXPECT_EQ(take_screen(s, k.bytes.data(), k.bytes.size()), k.messages) << k.line;
		// A width of 0 leaves the line uncut.
		EXPECT_EQ(progress_line("disk 1 of 4: /dev/sda", s, 0), k.line);
	}
	// cut to fewer columns than the terminal has, so that it never wraps
	EXPECT_EQ(progress_line("disk 1 of 4: /dev/sda", s, 31), "disk 1 of 4: /dev/sda: pass 2 ");
	// "85 µs" is five columns but six bytes in UTF-8. This cut also stops one column short of the
	// width.
	EXPECT_EQ(cut_to_width("85 µs, µs", 6), "85 µs");
	EXPECT_EQ(cut_to_width("short", 80), "short");
}

TEST(DiskLines, TheLinesAreRedrawnInPlaceAndFitTheTerminal)
{
	// The cursor returns to the line's start and moves up over the n lines drawn before (no move
	// when n is 0). ESC[J clears to the end of the screen, then each line is written with its own
	// newline.
	EXPECT_EQ(redraw(0, {"a", "b"}), "\r\033[Ja\nb\n");
	EXPECT_EQ(redraw(2, {"c"}), "\r\033[2A\033[Jc\n");
	// With no lines given, the call only erases the three lines drawn before.
	EXPECT_EQ(redraw(3, {}), "\r\033[3A\033[J");

	std::vector<std::string> lines;
	for (int i = 1; i <= 6; i++)
		lines.push_back("disk " + std::to_string(i));
	// Six lines plus the cursor's row and one row above fill exactly 8 rows. With 7 rows only five
	// lines fit: four disks, then a line naming the other two.
	EXPECT_EQ(fitting_lines(lines, 8), lines);
	// a row for the cursor and one for a line above them
	EXPECT_EQ(fitting_lines(lines, 7), (std::vector<std::string>{"disk 1", "disk 2", "disk 3", "disk 4",
	                                       "and 2 more disks under way"}));
	// A height of 0 keeps every line.
	EXPECT_EQ(fitting_lines(lines, 0), lines);
}

}  // namespace
