// sekto-verdict: judges sekto's tables, read from files or standard input or
// measured on the spot, on one device or on every disk in turn, and says
// whether the device hides a physical sector size or starts off a sector
// boundary.
#include <sys/stat.h>

#include <ctype.h>
#include <err.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "alldisks.h"
#include "context.h"
#include "convergence.h"
#include "device.h"
#include "files.h"
#include "findings.h"
#include "judge.h"
#include "places.h"
#include "platform.h"
#include "render.h"
#include "run.h"
#include "sweep.h"
#include "table.h"
#include "wording.h"

namespace {

// What the command line asks for.
struct verdict_options {
	const char *chart = nullptr;   // -g: the file for the chart
	const char *device = nullptr;  // -d: the device that the tables were measured on
	const char *keep = nullptr;    // -k: the directory that keeps run mode's tables
	bool json = false;             // -j
	bool run = false;              // -x: measure, rather than read tables
	bool all = false;              // -a: measure every disk, or those named, with reads alone
	bool partitions = false;       // -p
	int passes = 0;                // -n; with none, run mode measures until the answer converges
	bool passes_given = false;
	double budget = 300;           // -b, in seconds: 5 minutes unless given
	bool budget_given = false;
	std::vector<const char *> operands;  // the files, or in run mode sekto's options and device
	std::optional<size_t> at_once;  // -P: with -a, the most disks judged at once
	std::optional<int> json_fd;    // for one disk of -a: where its JSON goes, beside the text unless -j
	std::optional<size_t> width;   // for one disk of -a: the columns that its text is wrapped at, 0 for none
};

[[noreturn]] void verdict_usage()
{
	fprintf(stderr, "usage: sekto-verdict [-jp] [-g file] [-d device] [file ...]\n"
	                "       sekto-verdict -x [-n passes | -b time] [-k dir] [-jp] [-g file] -- "
	                "[sekto options] device\n"
	                "       sekto-verdict -a [-n passes | -b time] [-P disks] [-k dir] [-j] [-- sekto options] "
	                "[disk ...]\n");
	exit(EX_USAGE);
}

int parse_passes(const char *text)
{
	char *end;
	errno = 0;
	long n = strtol(text, &end, 10);

	if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 1000) {
		fprintf(stderr, "-n: the number of passes must be a whole number from 1 to 1000\n");
		verdict_usage();
	}
	return static_cast<int>(n);
}

// The most disks that -a judges at once.
size_t parse_at_once(const char *text)
{
	char *end;
	errno = 0;
	long n = strtol(text, &end, 10);

	if (errno != 0 || end == text || *end != '\0' || n < 1 || n > most_stoppable) {
		fprintf(stderr, "-P: the number of disks at once must be a whole number from 1 to %d\n", most_stoppable);
		verdict_usage();
	}
	return static_cast<size_t>(n);
}

// A time budget: whole seconds, or minutes or hours with m or h.
double parse_budget(const char *text)
{
	char *end;
	errno = 0;
	long n = strtol(text, &end, 10);
	long unit = strcmp(end, "m") == 0 ? 60 : strcmp(end, "h") == 0 ? 3600 : strcmp(end, "s") == 0 || *end == '\0' ? 1 : 0;

	if (errno != 0 || end == text || !isdigit(static_cast<unsigned char>(*text)) || unit == 0 || n < 1 ||
	    n > 86400 / unit) {
		fprintf(stderr, "-b: the time budget must be a whole number of seconds, or of minutes or hours with m or h, "
		                "from 1 s to 24 h\n");
		verdict_usage();
	}
	return static_cast<double>(n * unit);
}

std::string read_stream(FILE *f, const char *name)
{
	std::string text;
	char buf[65536];
	size_t n;

	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		text.append(buf, n);
	if (ferror(f))
		err(EX_IOERR, "%s", name);
	return text;
}

// Reads the tables of the files named; "-", or no name at all, is standard input.
void read_tables(std::vector<const char *> names, std::vector<pass_table> &tables)
{
	std::string error;

	if (names.empty())
		names.push_back("-");
	for (const char *arg : names) {
		bool in = strcmp(arg, "-") == 0;
		const char *name = in ? "stdin" : arg;
		FILE *f = in ? stdin : fopen(arg, "r");
		if (f == nullptr)
			err(EX_NOINPUT, "%s", arg);
		std::string text = read_stream(f, name);
		if (!in)
			fclose(f);
		std::string note;
		if (!parse_tables(name, text, tables, error, &note))
			errx(EX_DATAERR, "%s", error.c_str());
		if (!note.empty())
			warnx("%s", note.c_str());
	}
}

// Reads sekto-verdict's options, and leaves the operands that follow them in the options' operands.
verdict_options parse_options(int argc, char *argv[])
{
	verdict_options o;
	int ch;

	while ((ch = getopt(argc, argv, verdict_option_string)) != -1) {
		switch (ch) {
		case 'P':
			o.at_once = parse_at_once(optarg);
			break;
		case 'a':
			o.all = true;
			break;
		case 'b':
			o.budget = parse_budget(optarg);
			o.budget_given = true;
			break;
		case 'd':
			o.device = optarg;
			break;
		case 'g':
			o.chart = optarg;
			break;
		case 'j':
			o.json = true;
			break;
		case 'k':
			o.keep = optarg;
			break;
		case 'n':
			o.passes = parse_passes(optarg);
			o.passes_given = true;
			break;
		case 'p':
			o.partitions = true;
			break;
		case 'x':
			o.run = true;
			break;
		default:
			verdict_usage();
		}
	}
	o.operands.assign(argv + optind, argv + argc);
	return o;
}

// Checks that the operands suit the options, and that -p names a whole disk; where the device lies.
device_origin check_operands(const verdict_options &o)
{
	if (o.at_once || (o.run ? o.device != nullptr || o.operands.empty() || (o.passes_given && o.budget_given)
	                        : o.passes_given || o.budget_given || o.keep != nullptr ||
	                            (o.partitions && o.device == nullptr)))
		verdict_usage();
	// the partitions are judged from the whole disk's sweep, never from one of their own
	const char *disk = o.run ? o.operands.back() : o.device;
	device_origin origin{};
	if (disk != nullptr && query_origin(disk, &origin) == 1 && o.partitions && !origin.disk.empty())
		errx(EX_USAGE, "%s is a partition of %s; -p checks the partitions of a whole disk", disk,
		    origin.disk.c_str());
	return origin;
}

// Runs sekto's passes over the device, and notes in c how they ran; exits as sekto does where one fails.
std::vector<pass_table> measure_tables(const char *argv0, const verdict_options &o, verdict_context &c)
{
	std::vector<std::string> given(o.operands.begin(), o.operands.end());
	// the device's sector sizes choose the default sweep; sekto itself reports a device it cannot open
	reported_geometry g;
	if (query_geometry(given.back().c_str(), &g) != 1)
		g = reported_geometry{};
	std::vector<std::string> args = sweep_options(given, g);
	// a total that run mode chose, it sizes to what the device's transfers cost
	run_settings s;
	bool sized = scan_sekto_options(given, s) && s.total == 0;
	run_target t;
	t.sector = static_cast<uint64_t>(std::max<int64_t>(g.logical.value_or(512), 1));
	if (g.size)
		t.size = static_cast<uint64_t>(*g.size);
	else if (struct stat st; stat(given.back().c_str(), &st) == 0 && S_ISREG(st.st_mode))
		t.size = static_cast<uint64_t>(st.st_size);
	std::vector<pass_table> tables = run_passes(argv0, args, t, sized, o.passes, o.budget, o.keep, c.run);
	c.mode = mode_of_options(args);
	c.synced = scan_sekto_options(args, s) && s.sync_io != 0;
	c.device = args.back();
	c.sekto_args = args;
	return tables;
}

// The tables, measured in run mode or read from the files named, with what c knows of how.
std::vector<pass_table> gather_tables(const char *argv0, const verdict_options &o, verdict_context &c)
{
	std::vector<pass_table> tables;

	if (o.run)
		return measure_tables(argv0, o, c);
	read_tables(o.operands, tables);
	c.mode = MODE_UNKNOWN;
	if (o.device != nullptr)
		c.device = o.device;
	return tables;
}

// Warns of the tables cut short, and merges the passes; exits where they are no passes of one sweep.
void merge_tables(const std::vector<pass_table> &tables, std::vector<merged_row> &rows, sweep_shape &shape)
{
	std::string error;

	for (const pass_table &t : tables)
		if (t.cut_short)
			warnx("%s", cut_short_warning(t).c_str());
	if (!merge_passes(tables, rows, shape, error))
		errx(EX_DATAERR, "%s", error.c_str());
}

// The partitions of the whole disk at device and what is built on it, where the system lists them; a warning where not.
std::optional<std::vector<partition_info>> listed_partitions(const std::string &device)
{
	std::vector<partition_info> parts;
	int r = list_partitions(device.c_str(), parts);

	if (r == -1)
		warn("cannot list the partitions of %s", device.c_str());
	else if (r == 0)
		warnx("cannot list the partitions of %s: the system lists none for it", device.c_str());
	if (r != 1)
		return std::nullopt;
	return parts;
}

// Fills c with what the system says of the device: its geometry (a device that is not there ends
// the reading of tables), the drive, where it lies and, with -p, the partitions of the disk.
void query_device(verdict_context &c, const device_origin &origin, const verdict_options &o)
{
	if (!c.device.empty()) {
		reported_geometry g;
		int r = query_geometry(c.device.c_str(), &g);
		if (r == -1 && !o.run)
			err(EX_NOINPUT, "%s", c.device.c_str());
		if (r == 1)
			c.reported = g;
	}
	c.sync_stops_at_cache = sync_stops_at_write_cache();
	// the tools' advice holds ext4's and XFS's block to the page of the machine they would mount it on: this one
	if (long page = sysconf(_SC_PAGESIZE); page > 0)
		c.page_size = static_cast<uint64_t>(page);
	c.origin = origin;
	if (drive_identity id; !c.device.empty() && query_identity(c.device.c_str(), &id) == 1)
		c.identity = id;
	if (device_stack st; !c.device.empty() && query_stack(c.device.c_str(), &st) == 1)
		c.stack = st;
	if (o.partitions)
		c.partitions = listed_partitions(c.device);
}

// Judges the sweep: inconclusive where run mode ran out of time before the answer converged, stopped
// for rows that a read cache held in one pass, or found that a read cache served the reads again.
judgement judge_sweep(const std::vector<merged_row> &rows, const sweep_shape &shape, int passes, const run_outcome &run)
{
	judgement j = judge(rows, shape, passes);

	bool held = run.held_stop && leave_to_held_cache(j);
	if (!held && run.converged.has_value() && !*run.converged)
		leave_unconverged(j, convergence_of(j));
	// passes that read bytes of their own pay on the medium, whatever a cache kept of other bytes
	if (run.reread && !passes_read_fresh(run))
		leave_to_cache(j, *run.reread);
	return j;
}

// Writes the chart where -g asks for it, then the verdict, as text or JSON, on standard output; for one
// disk of -a, the JSON to the run too, which writes it alone with -j.
void write_verdict(const findings &f, const verdict_options &o)
{
	if (o.chart != nullptr)
		write_file(o.chart, verdict_svg(f));
	if (!o.json_fd || !o.json) {
		std::string out = o.json ? verdict_json(f) : verdict_text(f);
		// on a terminal, paragraphs break at blanks within its width; in a pipe a paragraph stays a line, for grep
		if (size_t width = o.json ? 0 : o.width.value_or(terminal_width(1)); width > 0)
			out = wrap_text(out, width);
		fwrite(out.data(), 1, out.size(), stdout);
		if (fflush(stdout) == EOF || ferror(stdout))
			err(EX_IOERR, "stdout");
	}
	if (o.json_fd)
		if (std::string doc = verdict_json(f); !write_all(*o.json_fd, doc.data(), doc.size()))
			err(EX_IOERR, "the verdict's JSON");
}

// Judges one device, or the tables in the files, as the options ask, and writes the verdict; exits
// where that fails.
void judge_device(const char *argv0, const verdict_options &o)
{
	device_origin origin = check_operands(o);
	verdict_context c{};
	std::vector<pass_table> tables = gather_tables(argv0, o, c);
	std::vector<merged_row> rows;
	sweep_shape shape{};

	merge_tables(tables, rows, shape);
	query_device(c, origin, o);
	judgement j = judge_sweep(rows, shape, static_cast<int>(tables.size()), c.run);
	findings f = derive_findings(j, c, SEKTO_VERSION);
	write_verdict(f, o);
}

// Judges every disk, or those named, each as -x -p judges a device with reads alone; the exit status.
int judge_every_disk(const char *argv0, const verdict_options &o)
{
	std::vector<std::string> operands(o.operands.begin(), o.operands.end());
	all_disks_request r;
	std::string why;

	if (o.run || o.device != nullptr || o.chart != nullptr) {
		fprintf(stderr, "-a judges each disk as -x -p does, and takes none of -x, -d and -g\n");
		verdict_usage();
	}
	if (o.passes_given && o.budget_given)
		verdict_usage();
	if (!split_disk_operands(operands, r, why)) {
		fprintf(stderr, "%s\n", why.c_str());
		verdict_usage();
	}
	r.keep = o.keep;
	r.json = o.json;
	r.at_once = o.at_once;
	return judge_all_disks(r, [&](const std::vector<std::string> &args, const char *keep, int json_fd, size_t width) {
		verdict_options d = o;
		d.all = false;
		d.at_once.reset();
		d.run = true;
		d.partitions = true;
		d.keep = keep;
		d.json_fd = json_fd;
		d.width = width;
		d.operands.clear();
		for (const std::string &a : args)
			d.operands.push_back(a.c_str());
		judge_device(argv0, d);
	});
}

}  // namespace

int main(int argc, char *argv[])
{
	verdict_options o = parse_options(argc, argv);

	if (o.all)
		return judge_every_disk(argv[0], o);
	judge_device(argv[0], o);
	return 0;
}
