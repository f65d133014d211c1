// Run mode: sekto is run pass after pass over one device while the CPUs are
// held out of deep idle, its tables are captured, and on a terminal its
// progress is shown as it goes. Without a number of passes it goes on until
// the answer converges or its time runs out.
#include <sys/stat.h>
#include <sys/wait.h>

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sysexits.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "context.h"
#include "convergence.h"
#include "device.h"
#include "files.h"
#include "judge.h"
#include "options.h"
#include "places.h"
#include "platform.h"
#include "reasons.h"
#include "run.h"
#include "sweep.h"
#include "table.h"
#include "wording.h"

namespace {

// Passes beyond this decide nothing that the ones before did not.
const int most_passes = 100;

// The signals that stop run mode, as timeout(1), a service manager or ^C send them.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal that asked run mode to stop, and the processes it is passed on to: -a runs several at once.
volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t running[most_stoppable] = {};

void on_stop(int sig)
{
	stop_signal = sig;
	for (volatile sig_atomic_t &pid : running)
		if (pid > 0)
			kill(static_cast<pid_t>(pid), sig);
}

sigset_t stop_set()
{
	sigset_t set;

	sigemptyset(&set);
	for (int sig : stop_signals)
		sigaddset(&set, sig);
	return set;
}

double seconds_now()
{
	timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The sekto beside this program, else the one on PATH.
std::string sekto_path(const char *argv0)
{
	std::string dir = program_directory(argv0);

	if (!dir.empty()) {
		std::string p = dir + "/sekto";
		if (access(p.c_str(), X_OK) == 0)
			return p;
	}
	return "sekto";
}

// sekto's argument vector for args, named sekto so that its messages read as they would from the shell.
std::vector<char *> sekto_argv(const std::vector<std::string> &args)
{
	std::vector<char *> argv;

	argv.push_back(const_cast<char *>("sekto"));
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	return argv;
}

// In the new process: standard output on wr and with quiet standard error on /dev/null; then sekto
// itself, or its failure to start.
[[noreturn]] void exec_sekto(const std::string &sekto, const std::vector<std::string> &args, int rd, int wr,
    bool quiet)
{
	std::vector<char *> argv = sekto_argv(args);

	dup2(wr, 1);
	close(wr);
	close(rd);
	if (quiet) {
		int null = open("/dev/null", O_WRONLY);
		if (null != -1 && dup2(null, 2) != -1)
			close(null);
	}
	if (sekto.find('/') != std::string::npos)
		execv(sekto.c_str(), argv.data());
	else
		execvp(sekto.c_str(), argv.data());
	err(EX_UNAVAILABLE, "%s", sekto.c_str());
}

// Starts sekto with its standard output on wr, as the process that a stop signal is passed on to.
pid_t start_sekto(const std::string &sekto, const std::vector<std::string> &args, int rd, int wr, bool quiet)
{
	pid_t pid = fork_stoppable();

	if (pid == 0)
		exec_sekto(sekto, args, rd, wr, quiet);
	return pid;
}

// Reads sekto's output from rd until its end, shown on our standard error as it comes where show.
std::string read_output(int rd, bool show)
{
	std::string out;
	char buf[65536];

	for (;;) {
		ssize_t n = read(rd, buf, sizeof buf);
		if (n == -1 && errno == EINTR)
			continue;
		// A terminal whose other side has closed reads as EIO.
		if (n <= 0)
			break;
		out.append(buf, static_cast<size_t>(n));
		if (show)
			write_all(2, buf, static_cast<size_t>(n));
	}
	return out;
}

// Runs sekto once with its standard output on a terminal of its own (shown
// on ours as it comes) or on a pipe, and with quiet its standard error on
// /dev/null; returns its wait status, its output in out.
int run_once(const std::string &sekto, const std::vector<std::string> &args, bool show, std::string &out,
    bool quiet = false)
{
	int rd, wr;

	open_output(show, &rd, &wr);
	fflush(stderr);
	pid_t pid = start_sekto(sekto, args, rd, wr, quiet);
	close(wr);
	out = read_output(rd, show);
	close(rd);
	return wait_stoppable(pid);
}

// Passes sekto's failure on: it has said why on standard error, and its status goes on as it is.
void exit_on_failure(int status)
{
	if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		exit(WEXITSTATUS(status));
	if (WIFSIGNALED(status))
		exit(128 + WTERMSIG(status));
}

// Where the steps of a run read: a cursor over the device where it has room, and its logical sector.
struct step_places {
	std::optional<place_cursor> cursor;
	uint64_t sector = 512;
};

// A number drawn at random, for the run's first place.
uint64_t draw()
{
	std::random_device device;

	return static_cast<uint64_t>(device()) << 32 ^ device();
}

// sekto's settings for args on a device of sector-byte sectors, with their sizes resolved as sekto
// resolves them; none where sekto would refuse them.
std::optional<run_settings> resolved_settings(const std::vector<std::string> &args, uint64_t sector)
{
	run_settings s;

	if (!scan_sekto_options(args, s))
		return std::nullopt;
	s.blocksize = static_cast<uint32_t>(sector);
	if (s.blocksize == 0 || resolve_sizes(s) != SIZES_OK)
		return std::nullopt;
	return s;
}

// The bytes that a sweep of the settings s with a total of total lays out from its place.
uint64_t length_with_total(run_settings s, uint64_t total)
{
	s.total = static_cast<uint32_t>(total);
	s.place = 0;
	return sweep_end(plan_sweep(s));
}

// Chooses where the run's steps read, and shortens the passes' total in args until one fits the device
// laid out row after row; tells outcome. No places where the device's size is unknown, or not even the
// shortest pass fits: the passes then read from byte 0, as sekto does without -o.
step_places plan_places(std::vector<std::string> &args, const run_target &t, run_outcome &outcome)
{
	step_places p;
	p.sector = t.sector;
	std::optional<run_settings> s = resolved_settings(args, t.sector);
	// a sweep that sekto refuses is left for the first pass to report
	if (!s)
		return p;
	pass_places &record = outcome.places.emplace();
	if (!t.size)
		return p;
	std::optional<place_cursor> c = start_places(s->place.value_or(0), *t.size, s->maxsize, draw());
	record.room = c ? c->room : 0;
	uint64_t total = s->total;
	while (c && !place_fits(*c, length_with_total(*s, total)) && total / 2 >= 8ull * s->maxsize)
		total /= 2;
	if (!c || !place_fits(*c, length_with_total(*s, total))) {
		record.needed = length_with_total(*s, total);
		return p;
	}
	if (total != s->total) {
		args = with_total(args, total);
		record.shortened_to = total;
	}
	p.cursor = c;
	return p;
}

// The sekto runs of one pass, each its options and device.
using pass_runs = std::vector<std::vector<std::string>>;

// The places of the next step's runs, one after another from the step's place, where the steps have places.
std::optional<std::vector<uint64_t>> next_places(step_places &p, const pass_runs &runs)
{
	if (!p.cursor)
		return std::nullopt;
	place_cursor &c = p.cursor.value();
	std::vector<uint64_t> at;
	uint64_t length = 0;
	for (const std::vector<std::string> &run : runs) {
		std::optional<uint64_t> l = laid_out_length(run, p.sector);
		if (!l)
			return std::nullopt;
		// each run begins where a place may, so that its offset 0 is as aligned as the step's
		at.push_back(length);
		length += (*l + c.spacing - 1) / c.spacing * c.spacing;
	}
	if (!place_fits(c, length))
		return std::nullopt;
	uint64_t start = take_place(c, length);
	for (uint64_t &a : at)
		a += start;
	return at;
}

// args at the next step's place, where the steps have places.
std::vector<std::string> placed(step_places &p, const std::vector<std::string> &args)
{
	std::optional<std::vector<uint64_t>> at = next_places(p, {args});

	return at ? with_place(args, at->front()) : args;
}

// Runs sekto with args before the passes, ended as run mode is ended by a stop signal; its
// table, read as sekto printed it, or none where it failed: the first pass then fails as it
// did, says why and is kept.
std::optional<pass_table> probe_sweep(const std::string &sekto, const std::vector<std::string> &args, int hold)
{
	std::string out, error;
	std::vector<pass_table> tables;

	int status = run_once(sekto, args, false, out, true);
	if (stop_signal != 0)
		stop_by_signal(hold, false);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !parse_tables("a short sweep", out, tables, error) ||
	    tables.empty() || tables.front().rows.empty() || tables.front().cut_short)
		return std::nullopt;
	return tables.front();
}

// The seconds that a row's transfers took: from its count and speed, or from its milliseconds where they
// are the finer, as sekto gives a row of a second or more a speed of a few transfers a second or none.
double row_seconds(const table_row &r)
{
	if (r.msec >= 100 || r.tps == 0)
		return static_cast<double>(r.msec) / 1000;
	return static_cast<double>(r.count) / static_cast<double>(r.tps);
}

// The seconds that a table's transfers took.
double transfer_seconds(const pass_table &t)
{
	double s = 0;

	for (const table_row &r : t.rows)
		s += row_seconds(r);
	return s;
}

// The seconds that transfers which took seconds in a short sweep of probe_total take with total: each row's
// time grows with its total.
double scaled_seconds(double seconds, uint64_t total, uint64_t probe_total)
{
	return probe_total > 0 ? seconds * static_cast<double>(total) / static_cast<double>(probe_total) : 0;
}

// Halves the total of the segment whose rows take longest, seconds in a short sweep of probe_total, while a
// pass would outrun longest_pass and it keeps 8 transfers a row; then joins the segments left with one total.
void hold_to_longest_pass(std::vector<sweep_segment> &segments, const std::vector<double> &seconds, uint64_t probe_total)
{
	auto took = [&](size_t i) { return scaled_seconds(seconds[i], segments[i].total, probe_total); };
	for (;;) {
		double pass = 0;
		std::optional<size_t> longest;
		for (size_t i = 0; i < segments.size(); i++) {
			pass += took(i);
			if (segments[i].total / 2 >= 8 * segments[i].maxsize && (!longest || took(i) > took(*longest)))
				longest = i;
		}
		if (pass <= longest_pass || !longest)
			break;
		segments[*longest].total /= 2;
	}
	for (size_t i = segments.size(); i-- > 1;)
		if (segments[i].total == segments[i - 1].total) {
			segments[i - 1].maxsize = segments[i].maxsize;
			segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
		}
}

// The total of the segment that sweeps size.
uint64_t total_of(const std::vector<sweep_segment> &segments, uint64_t size)
{
	for (const sweep_segment &z : segments)
		if (z.minsize <= size && size <= z.maxsize)
			return z.total;
	return 0;
}

// Chooses the passes' totals from the short sweep first of the settings s, whose total was probe_total,
// and tells outcome how.
void size_passes(const pass_table &first, const run_settings &s, uint64_t probe_total, run_outcome &outcome)
{
	pass_sizing z;

	z.probe_total = probe_total;
	z.probe_seconds = transfer_seconds(first);
	z.segments = sized_segments(s.total, first.rows, probe_total);
	for (size_t i = 0; i < first.rows.size(); i++) {
		const table_row &r = first.rows[i];
		double seconds = row_seconds(r) * static_cast<double>(total_of(z.segments, r.size)) /
		    static_cast<double>(probe_total);
		z.pass_seconds += seconds;
		z.shortest_row = i == 0 ? seconds : std::min(z.shortest_row, seconds);
	}
	z.pass_limit = longest_pass;
	z.row_floor = shortest_row;
	outcome.sizing = z;
}

// The runs of every pass: one for each segment that the sizing chose, where it chose more than one, with
// args then without the total that was not used; else args, with the total chosen where it chose one.
pass_runs runs_of(std::vector<std::string> &args, const run_outcome &outcome)
{
	if (!outcome.sizing || outcome.sizing->segments.empty())
		return {args};
	const std::vector<sweep_segment> &segments = outcome.sizing->segments;
	if (!run_per_total(outcome)) {
		args = with_total(args, segments.front().total);
		return {args};
	}
	args = without_total(args);
	pass_runs runs;
	for (const sweep_segment &z : segments)
		runs.push_back(with_segment(args, z));
	return runs;
}

// Reads the passes' first row once, then twice again, to find a read cache, after the short sweep
// first of the settings s; tells outcome what it found.
void find_read_cache(const std::string &sekto, const std::vector<std::string> &args, const run_settings &s,
    const pass_table &first, int hold, step_places &places, run_outcome &outcome)
{
	// The passes' first row over a quarter of the bytes they read, or 256 transfers where they read
	// more, which the short sweep read the start of already; then twice again. Each side is judged by
	// its faster read, since other work only slows one: the first row of the short sweep read its bytes
	// for the first time too.
	uint64_t least = first.rows.front().size;
	uint64_t passes_total = outcome.sizing ? outcome.sizing->segments.front().total : s.total;
	uint64_t row_total = std::min(passes_total, std::max(256 * least, passes_total / 4));
	std::vector<std::string> row = {"-r", "-l", size_text(least), "-h", size_text(least), "-t", size_text(row_total),
	    args.back()};
	if (s.sync_io != 0)
		row.insert(row.begin(), "-s");
	// a place that no step read, read once and then again: the second finds what a cache kept of the first
	row = placed(places, row);
	std::optional<pass_table> once = probe_sweep(sekto, row, hold);
	double again = 0;
	for (int k = 0; k < 2 && once; k++) {
		std::optional<pass_table> t = probe_sweep(sekto, row, hold);
		if (!t)
			return;
		again = std::max(again, static_cast<double>(t->rows.front().tps));
	}
	if (!once)
		return;
	const table_row &a = once->rows.front();
	reread_probe p;
	p.size = a.size;
	p.span = (a.count - 1) * a.step + a.size;
	p.first_tps = static_cast<double>(std::max(a.tps, first.rows.front().tps));
	p.again_tps = again;
	outcome.reread = p;
}

// Before the passes: with sized, the totals chosen from a short sweep of the same shape; with reads,
// the passes' first row read three times over, to find a read cache. The seconds that a pass's
// transfers take at the speed of the short sweep, which read bytes of its own, where it ran.
std::optional<double> probe(const std::string &sekto, const std::vector<std::string> &args, bool sized, int hold,
    step_places &places, run_outcome &outcome)
{
	run_settings s;

	// a device that cannot be opened is left for the first pass to report
	if (args.empty() || !scan_sekto_options(args, s) || s.total == 0 || s.maxsize == 0 ||
	    access(args.back().c_str(), F_OK) != 0)
		return std::nullopt;
	// reads alone: a write-back pays its writes on the medium whatever a read cache holds
	bool reads_only = s.do_write == 0;
	if (!sized && !reads_only)
		return std::nullopt;
	// to size the passes, one transfer of the largest size, which times each size's transfers well enough to
	// choose how many; else a sixteenth of the pass, in whole transfers of the largest size
	uint64_t total = sized ? s.maxsize : std::max<uint64_t>(s.maxsize, s.total / 16);
	std::optional<pass_table> short_one = probe_sweep(sekto, placed(places, with_total(args, total)), hold);
	if (!short_one)
		return std::nullopt;
	if (sized)
		size_passes(*short_one, s, total, outcome);
	if (reads_only)
		find_read_cache(sekto, args, s, *short_one, hold, places, outcome);
	if (outcome.sizing)
		return outcome.sizing->pass_seconds;
	return transfer_seconds(*short_one) * static_cast<double>(s.total) / static_cast<double>(total);
}

// Whether a pass's transfers ran far faster than the short sweep foretold: other work only slows a
// pass, so only a cache that served it can.
bool ran_from_cache(const pass_table &t, std::optional<double> foretold)
{
	return foretold && *foretold > 0 && transfer_seconds(t) * cache_speedup < *foretold;
}

// Keeps a pass's table in dir under a name of its own.
void keep_table(const char *dir, int pass, const std::string &table, std::string &path)
{
	make_keep_dir(dir);
	path = std::string(dir) + "/pass-" + std::to_string(pass) + ".txt";
	write_file(path.c_str(), table);
}

// Whether the answer of the passes so far has converged; if not, why another pass is needed in
// why; whether the rows so far paid a penalty in paid, and whether rows ran far faster in one pass than in
// every other in once_faster. Converged where they are no one sweep, which the verdict that follows reports.
bool judge_converged(const std::vector<pass_table> &tables, std::string &why, bool &paid, bool &once_faster)
{
	std::vector<merged_row> rows;
	sweep_shape shape{};
	std::string error;

	if (!merge_passes(tables, rows, shape, error))
		return true;
	judgement j = judge(rows, shape, static_cast<int>(tables.size()));
	convergence c = convergence_of(j);
	why = convergence_text(j, c);
	paid = penalty_found(j);
	once_faster = !rows_once_far_faster(j).empty();
	return c.kind == CONVERGED;
}

// Whether a read cache that the probe found serves what the passes read: they read no fresh bytes.
bool cache_unavoided(const run_outcome &outcome, const step_places &places)
{
	return outcome.reread && served_from_cache(*outcome.reread) && !(places.cursor && !places.cursor->reused);
}

// Runs pass k of sekto, its runs one after another from the next place where the steps have places, shown
// on the terminal where show; keeps its table in keep_dir where given and adds it to tables; the seconds it
// took. Ends as a stop signal or sekto's failure asks, with the descriptor hold closed.
double run_pass(const std::string &sekto, const pass_runs &runs, int k, bool show, int hold, const char *keep_dir,
    step_places &places, run_outcome &outcome, std::vector<pass_table> &tables)
{
	std::string out, error;
	int status = 0;

	std::optional<std::vector<uint64_t>> at = next_places(places, runs);
	if (at)
		outcome.places.value().starts.push_back(at->front());
	double start = seconds_now();
	for (size_t i = 0; i < runs.size() && status == 0; i++) {
		std::string one;
		status = run_once(sekto, at ? with_place(runs[i], (*at)[i]) : runs[i], show, one);
		// a pass that was stopped is no table: it is neither kept nor judged
		if (stop_signal != 0)
			stop_by_signal(hold, show);
		out += one;
	}
	double took = seconds_now() - start;
	std::string table = show ? render_backspaces(out) : out;
	std::string name = "pass " + std::to_string(k);
	if (keep_dir != nullptr)
		keep_table(keep_dir, k, table, name);
	exit_on_failure(status);
	if (!parse_tables(name, table, tables, error))
		errx(EX_DATAERR, "%s", error.c_str());
	return took;
}

// Tells outcome whether the steps read places again, and where a further sweep would read fresh bytes.
void note_places(const step_places &places, run_outcome &outcome)
{
	if (!places.cursor)
		return;
	pass_places &record = outcome.places.value();
	record.reused = places.cursor->reused;
	if (!record.reused)
		record.next = places.cursor->next;
}

// The line that announces pass k on a terminal, with how long the last took and, when
// run mode chooses the number of passes, why another is needed and the time left.
void announce(int k, int passes, double last, const std::string &why, double left)
{
	if (passes > 0 && k == 1)
		fprintf(stderr, "pass 1 of %d\n", passes);
	else if (passes > 0)
		fprintf(stderr, "pass %d of %d (the last took %s; about %s to go)\n", k, passes, duration(last).c_str(),
		    duration(last * (passes - k + 1)).c_str());
	else if (k == 1)
		fprintf(stderr, "pass 1, and more until the answer settles (at least %d, for up to %s)\n", fewest_passes,
		    duration(left).c_str());
	else
		fprintf(stderr, "pass %d, as %s (the last took %s; up to %s left)\n", k, why.c_str(), duration(last).c_str(),
		    duration(left).c_str());
}

}  // namespace

void catch_stops()
{
	struct sigaction sa {};
	sa.sa_handler = on_stop;
	sigemptyset(&sa.sa_mask);
	for (int sig : stop_signals) {
		struct sigaction old {};
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
			continue;
		sigaction(sig, &sa, nullptr);
	}
}

std::optional<int> stop_caught()
{
	int sig = stop_signal;

	return sig != 0 ? std::optional<int>(sig) : std::nullopt;
}

pid_t fork_stoppable()
{
	volatile sig_atomic_t *slot = std::find(std::begin(running), std::end(running), 0);

	if (slot == std::end(running))
		errx(EX_SOFTWARE, "more than %d processes to stop at once", most_stoppable);
	// No stop signal may come between the fork and the note of whom to pass it to.
	sigset_t block = stop_set(), old;
	sigprocmask(SIG_BLOCK, &block, &old);
	pid_t pid = fork();
	if (pid == -1)
		err(EX_OSERR, "fork()");
	if (pid == 0) {
		for (int sig : stop_signals) {
			struct sigaction now {};
			if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
				signal(sig, SIG_DFL);
		}
		// the processes of its parent are not its own to stop
		for (volatile sig_atomic_t &p : running)
			p = 0;
	} else {
		*slot = pid;
		// a stop that came before there was a process to pass it on to is passed on now
		if (stop_signal != 0)
			kill(pid, stop_signal);
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
	return pid;
}

int wait_stoppable(pid_t pid)
{
	int status;

	while (waitpid(pid, &status, 0) == -1)
		if (errno != EINTR)
			err(EX_OSERR, "waitpid()");
	for (volatile sig_atomic_t &p : running)
		if (p == pid)
			p = 0;
	return status;
}

void stop_by_signal(int hold, bool show)
{
	int sig = stop_signal;

	if (hold != -1)
		close(hold);
	// the row that sekto left unfinished on the terminal, and its bar, end here
	if (show)
		fputc('\n', stderr);
	fflush(stderr);
	signal(sig, SIG_DFL);
	sigset_t set = stop_set();
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	// should the signal not end the process, its status says which it was
	kill(getpid(), sig);
	_exit(128 + sig);
}

void open_output(bool show, int *rd, int *wr)
{
	if (show) {
		if (open_raw_pty(rd, wr) == -1)
			err(EX_OSERR, "openpty()");
		return;
	}
	int p[2];
	if (pipe(p) == -1)
		err(EX_OSERR, "pipe()");
	*rd = p[0];
	*wr = p[1];
}

std::vector<pass_table> run_passes(const char *argv0, std::vector<std::string> &args, const run_target &t, bool sized,
    int passes, double budget, const char *keep_dir, run_outcome &outcome)
{
	std::string sekto = sekto_path(argv0);
	bool show = isatty(2) != 0;
	std::vector<pass_table> tables;

	catch_stops();
	// Without it, a fast device's rows measure the CPU's wake-up from idle instead.
	int hold = hold_cpus_awake();
	if (hold == -1)
		warn("cannot hold the CPUs out of deep idle (/dev/cpu_dma_latency)");
	double last = 0, begun = seconds_now();
	std::string why;
	outcome = run_outcome{};
	// without a number of passes, run mode measures until the answer converges
	if (passes == 0)
		outcome.converged = false;
	step_places places = plan_places(args, t, outcome);
	std::optional<double> foretold = probe(sekto, args, sized, hold, places, outcome);
	pass_runs runs = runs_of(args, outcome);
	for (int k = 1; k <= (passes == 0 ? most_passes : passes); k++) {
		if (stop_signal != 0)
			stop_by_signal(hold, false);
		if (show)
			announce(k, passes, last, why, budget - (seconds_now() - begun));
		last = run_pass(sekto, runs, k, show, hold, keep_dir, places, outcome, tables);
		if (passes != 0)
			continue;
		bool paid = false, once_faster = false;
		bool converged = judge_converged(tables, why, paid, once_faster);
		// reads that a cache serves pay nothing that more passes could show, and clear nothing, whether or not
		// their answer has settled
		if (k >= fewest_passes && !paid && cache_unavoided(outcome, places) && ran_from_cache(tables.back(), foretold)) {
			outcome.cache_stop = true;
			break;
		}
		if (converged) {
			outcome.converged = true;
			break;
		}
		// where the drive has a read cache and every pass read a place of its own, rows that ran far faster in one
		// pass than in all others were most likely held in it, as an earlier run's reads can leave a place: no
		// later pass outweighs the speed of a cache
		if (k >= cache_held_passes && once_faster && outcome.reread && served_from_cache(*outcome.reread) &&
		    places.cursor && !places.cursor->reused) {
			outcome.held_stop = true;
			break;
		}
		// a pass that would end past the budget is not begun
		if (seconds_now() - begun + last > budget)
			break;
	}
	outcome.seconds = seconds_now() - begun;
	note_places(places, outcome);
	if (hold != -1)
		close(hold);
	return tables;
}

bool scan_sekto_options(const std::vector<std::string> &args, run_settings &s)
{
	std::vector<char *> argv = sekto_argv(args);
	int saved = opterr;
	option_fault fault{};

	// sekto's own scan, without its diagnostics: sekto gives those itself.
	s = run_settings{};
	opterr = 0;
	reset_getopt();
	bool ok = scan_options(static_cast<int>(argv.size() - 1), argv.data(), s, fault);
	opterr = saved;
	reset_getopt();
	return ok;
}

transfer_mode mode_of_options(const std::vector<std::string> &args)
{
	run_settings s;

	scan_sekto_options(args, s);
	return s.do_write ? (s.do_read ? MODE_READWRITE : MODE_WRITE) : MODE_READ;
}

std::vector<std::string> sweep_options(const std::vector<std::string> &args, const reported_geometry &g)
{
	run_settings s;
	std::vector<std::string> added;

	if (!scan_sekto_options(args, s))
		return args;
	// a write that the drive's volatile cache takes says nothing of the medium: O_SYNC carries it there
	if (s.do_write != 0 && s.sync_io == 0)
		added.push_back("-s");
	uint64_t sector = g.logical && *g.logical > 0 ? static_cast<uint64_t>(*g.logical) : 512;
	uint64_t least = s.minsize != 0 ? s.minsize : sector;
	uint64_t most = s.maxsize != 0 ? s.maxsize : 8 * least;
	if (s.maxsize == 0) {
		// offsets up to half the size pin a boundary of up to a quarter of it: 4096, 8192 and 16384 at 32k
		int64_t physical = std::max<int64_t>(g.physical.value_or(0), 0);
		uint64_t want = std::max<uint64_t>(32768, 4 * static_cast<uint64_t>(physical));
		// a total that was given must stay a multiple of the largest size
		if (s.total != 0)
			want = std::min<uint64_t>(want, s.total);
		if (most < want && want <= 2147483648u) {
			most = want;
			added.insert(added.end(), {"-h", size_text(want)});
		}
	}
	if (s.total == 0 && most <= 2147483648u) {
		// 2048 transfers of the smallest size and 32 of the largest: a pass of some 8000
		// transfers at the sector size, a minute or two on a slow disk
		uint64_t total = std::min<uint64_t>(std::max(2048 * least, 32 * most), 2147483648u);
		added.insert(added.end(), {"-t", size_text(std::max(total, most))});
	}
	added.insert(added.end(), args.begin(), args.end());
	return added;
}

std::vector<sweep_segment> sized_segments(uint64_t default_total, const std::vector<table_row> &probe,
    uint64_t probe_total)
{
	// a size's transfers in the short sweep, its shortest row and its first; its total
	struct size_time {
		uint64_t size;
		double seconds;
		double shortest;
		double first;
		uint64_t total;
	};
	std::vector<size_time> sizes;
	for (const table_row &r : probe) {
		if (sizes.empty() || sizes.back().size != r.size)
			sizes.push_back({r.size, 0, row_seconds(r), row_seconds(r), default_total});
		sizes.back().seconds += row_seconds(r);
		sizes.back().shortest = std::min(sizes.back().shortest, row_seconds(r));
	}
	auto scaled = [&](double seconds, uint64_t t) { return scaled_seconds(seconds, t, probe_total); };
	for (size_time &z : sizes)
		while (z.total / 2 >= 8 * z.size && scaled(z.shortest, z.total / 2) >= shortest_row)
			z.total /= 2;
	// A run's first row pays for the start of its process, a millisecond or so on a busy machine, which a row of
	// shortest_row bears as it bears a stall: a size whose first row would be shorter, as the default total leaves
	// a fast drive's, goes on in the run before it, with the larger total of the two.
	std::vector<sweep_segment> segments;
	std::vector<double> seconds;  // each segment's transfers in the short sweep
	for (const size_time &z : sizes) {
		if (segments.empty() || (segments.back().total != z.total && scaled(z.first, z.total) >= shortest_row)) {
			segments.push_back({z.size, z.size, z.total});
			seconds.push_back(z.seconds);
			continue;
		}
		segments.back().maxsize = z.size;
		segments.back().total = std::max(segments.back().total, z.total);
		seconds.back() += z.seconds;
	}
	hold_to_longest_pass(segments, seconds, probe_total);
	return segments;
}

bool run_per_total(const run_outcome &r)
{
	return r.sizing && r.sizing->segments.size() > 1;
}

std::vector<std::string> with_segment(const std::vector<std::string> &args, const sweep_segment &z)
{
	return with_option(with_option(with_option(args, "-l", size_text(z.minsize)), "-h", size_text(z.maxsize)), "-t",
	    size_text(z.total));
}

std::vector<std::string> without_total(std::vector<std::string> args)
{
	for (size_t i = 0; i + 1 < args.size(); i++)
		if (args[i] == "-t") {
			args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
			break;
		}
	return args;
}

std::vector<std::string> with_total(std::vector<std::string> args, uint64_t total)
{
	for (size_t i = 0; i + 1 < args.size(); i++)
		if (args[i] == "-t") {
			args[i + 1] = size_text(total);
			return args;
		}
	return with_option(args, "-t", size_text(total));
}

std::vector<std::string> with_place(std::vector<std::string> args, uint64_t place)
{
	return with_option(std::move(args), "-o", size_text(place));
}

std::optional<uint64_t> laid_out_length(const std::vector<std::string> &args, uint64_t sector)
{
	std::optional<run_settings> s = resolved_settings(args, sector);

	return s ? std::optional<uint64_t>(length_with_total(*s, s->total)) : std::nullopt;
}
