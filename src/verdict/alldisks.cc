// Every disk judged side by side: each in a child of its own that runs run
// mode's whole flow, so that a disk whose judging fails ends only its child.
// The children's standard output, standard error and JSON come back through
// pipes, or the standard error through a terminal of its own where ours is
// one, so that each disk's text and messages are written whole and in the
// disks' order, a terminal shows a line for each disk under way, and the JSON
// makes the summary.
#include <sys/stat.h>
#include <sys/wait.h>

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sysexits.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "alldisks.h"
#include "disklines.h"
#include "files.h"
#include "options.h"
#include "platform.h"
#include "render.h"
#include "run.h"
#include "sweep.h"
#include "table.h"
#include "wording.h"

namespace {

using json = nlohmann::ordered_json;

// The least time between two drawings of the lines of the disks under way, in seconds: sekto redraws its bar
// far more often than a reader can follow.
const double redraw_interval = 0.1;

// A disk's place in the run: what its judging wrote for the standard output and the messages it wrote on
// the standard error, each until it is written out, and how it fared.
struct disk_place {
	bool started = false;
	bool headed = false;  // its heading is written out
	std::string text, said;
	std::optional<disk_result> result;
};

// A disk's judging under way in a child of its own.
struct disk_child {
	size_t k = 0;
	pid_t pid = 0;
	int fds[3] = {-1, -1, -1};  // its standard error, its JSON, its standard output; -1 once each has ended
	std::string errors, verdict;
	std::string unended;        // without a terminal: the line of its standard error not yet ended
	disk_screen screen;         // on a terminal: what its judging has shown there
};

// The run: its disks, each one's place, the children under way, and the lines that a terminal shows of them.
struct disks_run {
	const all_disks_request &r;
	const judge_disk &judge;
	std::vector<std::string> disks;
	std::vector<disk_place> places;
	std::list<disk_child> children;
	size_t next = 0;              // the next disk to start
	size_t written = 0;           // the disks whose sections are written out whole
	bool terminal = false;        // the standard error is a terminal, with a line for each disk under way
	bool text_there = false;      // the standard output is a terminal too, where the lines must make way for it
	size_t shown = 0;             // the lines drawn at the terminal's bottom
	double drawn_at = 0;
	bool stale = false;           // they no longer say what the children have shown
};

double seconds_now()
{
	timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The line that heads disk k's section, and its line on a terminal.
std::string heading(const disks_run &run, size_t k)
{
	return "disk " + std::to_string(k + 1) + " of " + std::to_string(run.disks.size()) + ": " + run.disks[k];
}

// Draws the line of each disk under way at the terminal's bottom, in place of those drawn before.
void draw_lines(disks_run &run)
{
	std::vector<std::string> lines;
	size_t width = terminal_width(2);

	for (const disk_child &c : run.children)
		lines.push_back(progress_line(heading(run, c.k), c.screen, width));
	lines = fitting_lines(lines, terminal_rows(2));
	std::string out = redraw(run.shown, lines);
	write_all(2, out.data(), out.size());
	run.shown = lines.size();
	run.drawn_at = seconds_now();
	run.stale = false;
}

// Erases the lines of the disks under way before something is written above them, on the standard error or,
// where it is the terminal too, on the standard output; draw_lines puts them back.
void make_way(disks_run &run, bool on_stderr)
{
	if (!run.terminal || run.shown == 0 || !(on_stderr || run.text_there))
		return;
	fflush(stdout);
	std::string out = redraw(run.shown, {});
	write_all(2, out.data(), out.size());
	run.shown = 0;
	run.stale = true;
}

// Writes bytes on the standard error, above the lines of the disks under way.
void say(disks_run &run, const std::string &bytes)
{
	make_way(run, true);
	write_all(2, bytes.data(), bytes.size());
}

// Writes text on the standard output, above the lines of the disks under way where they share a terminal.
void write_out(disks_run &run, const std::string &text)
{
	make_way(run, false);
	fwrite(text.data(), 1, text.size(), stdout);
	if (fflush(stdout) == EOF || ferror(stdout))
		err(EX_IOERR, "stdout");
}

// Writes out what can be written of each disk's section, whole and in the disks' order, the first under way
// as it comes: its heading, its messages on the standard error, its text and, where it was not judged, why.
// A terminal that shows no text has a line for each disk as it ends.
void write_sections(disks_run &run)
{
	bool text = !run.r.json;

	while (run.written < run.places.size() && run.places[run.written].started) {
		size_t k = run.written;
		disk_place &p = run.places[k];
		if (text && !p.headed)
			write_out(run, (k > 0 ? "\n" : "") + heading(run, k) + "\n");
		p.headed = true;
		if (!p.said.empty())
			say(run, p.said);
		p.said.clear();
		if (text && !p.text.empty())
			write_out(run, p.text);
		p.text.clear();
		if (!p.result)
			return;
		const disk_result &res = *p.result;
		if (text && !res.judged)
			write_out(run, "not judged: " + res.reason + "\n");
		if (run.terminal && !(text && run.text_there))
			say(run, heading(run, k) + (res.judged ? ": judged" : ": not judged: " + res.reason) + "\n");
		run.written++;
	}
}

// Marks a descriptor to be closed where sekto is started.
void close_on_exec(int fd)
{
	fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The last message that sekto or the judging wrote, as a terminal shows it; "" where there is none.
std::string last_message(const std::string &text)
{
	std::string shown = render_backspaces(text), said;
	size_t pos = 0;

	// the last message of sekto's or of the judging's own; progress and tables on a terminal are none
	while (pos < shown.size()) {
		size_t nl = shown.find('\n', pos);
		std::string line = shown.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		pos = nl == std::string::npos ? shown.size() : nl + 1;
		if (is_message(line))
			said = line;
	}
	return said;
}

// How the child that judged disk fared, from its wait status, its standard error and its JSON.
disk_result fared(const std::string &disk, int status, const std::string &errors, const std::string &verdict)
{
	disk_result r;

	r.device = disk;
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && json::accept(verdict)) {
		r.judged = true;
		r.verdict = verdict;
		return r;
	}
	if (stop_caught()) {
		r.reason = "stopped";
		return r;
	}
	// the message that ended it, sekto's or the judging's own, is the last it wrote
	r.reason = last_message(errors);
	if (!r.reason.empty())
		return r;
	if (WIFSIGNALED(status))
		r.reason = std::string("ended by a signal: ") + strsignal(WTERMSIG(status));
	else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		r.reason = "ended with status " + std::to_string(WEXITSTATUS(status));
	else
		r.reason = "its verdict could not be read";
	return r;
}

// The last component of a path: "loop0" for /dev/loop0.
std::string base_name(const std::string &path)
{
	size_t slash = path.rfind('/');

	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory in keep for the tables of the disk k of disks: the disk's name, with its number where
// a disk before it has that name too.
std::string keep_dir_for(const char *keep, const std::vector<std::string> &disks, size_t k)
{
	std::string name = base_name(disks[k]);

	for (size_t i = 0; i < k; i++)
		if (base_name(disks[i]) == name)
			return std::string(keep) + "/" + name + "-" + std::to_string(k + 1);
	return std::string(keep) + "/" + name;
}

// Starts the judging of disk k in a child of its own, whose standard error goes through a terminal of its
// own where ours is one, so that run mode shows its progress there, else through a pipe.
disk_child start_child(disks_run &run, size_t k)
{
	int err_rd, err_wr, json_fds[2], text_fds[2];
	disk_child c;

	open_output(run.terminal, &err_rd, &err_wr);
	if (pipe(json_fds) == -1 || pipe(text_fds) == -1)
		err(EX_OSERR, "pipe()");
	for (int fd : {err_rd, json_fds[0], json_fds[1], text_fds[0]})
		close_on_exec(fd);
	std::vector<std::string> args = {"-r"};
	args.insert(args.end(), run.r.sekto_options.begin(), run.r.sekto_options.end());
	args.push_back(run.disks[k]);
	std::string keep = run.r.keep != nullptr ? keep_dir_for(run.r.keep, run.disks, k) : "";
	// the text is wrapped as it would be on our standard output
	size_t width = run.r.json ? 0 : terminal_width(1);
	fflush(stdout);
	fflush(stderr);
	c.pid = fork_stoppable();
	if (c.pid == 0) {
		dup2(err_wr, 2);
		dup2(text_fds[1], 1);
		for (int fd : {err_wr, err_rd, json_fds[0], text_fds[0], text_fds[1]})
			close(fd);
		run.judge(args, run.r.keep != nullptr ? keep.c_str() : nullptr, json_fds[1], width);
		exit(0);
	}
	close(err_wr);
	close(json_fds[1]);
	close(text_fds[1]);
	c.k = k;
	c.fds[0] = err_rd;
	c.fds[1] = json_fds[0];
	c.fds[2] = text_fds[0];
	return c;
}

// Starts the next disk: judged in a child of its own, unless it cannot be opened, which is said at once.
void start_disk(disks_run &run)
{
	size_t k = run.next++;
	disk_place &p = run.places[k];

	p.started = true;
	if (try_open_disk(run.disks[k].c_str()) == -1) {
		disk_result res;
		res.device = run.disks[k];
		res.refused = errno == EACCES || errno == EPERM;
		res.reason = strerror(errno);
		p.said += "sekto-verdict: " + res.device + ": " + res.reason + "\n";
		p.result = res;
	} else {
		run.children.push_back(start_child(run, k));
	}
	write_sections(run);
}

// Takes n bytes of buf that a child wrote on its standard error: its messages on a terminal, where the rest is
// progress, else its lines, each kept whole for its disk's section.
void take_errors(disks_run &run, disk_child &c, const char *buf, size_t n)
{
	std::string &said = run.places[c.k].said;

	c.errors.append(buf, n);
	if (run.terminal) {
		for (const std::string &m : take_screen(c.screen, buf, n))
			said += m + "\n";
		run.stale = true;
	} else {
		for (const std::string &l : take_lines(c.unended, buf, n))
			said += l + "\n";
	}
	if (c.k == run.written)
		write_sections(run);
}

// Reads what came on the descriptor i of child c; false once it has ended.
bool take(disks_run &run, disk_child &c, int i)
{
	char buf[65536];
	ssize_t n = read(c.fds[i], buf, sizeof buf);

	if (n == -1 && errno == EINTR)
		return true;
	// a terminal whose other side has closed reads as EIO
	if (n <= 0) {
		close(c.fds[i]);
		c.fds[i] = -1;
		return false;
	}
	size_t got = static_cast<size_t>(n);
	if (i == 0) {
		take_errors(run, c, buf, got);
	} else if (i == 1) {
		c.verdict.append(buf, got);
	} else {
		run.places[c.k].text.append(buf, got);
		if (c.k == run.written)
			write_sections(run);
	}
	return true;
}

// Waits for the child that has closed all its descriptors, and notes how its disk fared.
void finish(disks_run &run, disk_child &c)
{
	disk_place &p = run.places[c.k];

	// a last line that did not end
	if (!c.unended.empty())
		p.said += c.unended + "\n";
	if (std::string shown = render_backspaces(c.screen.partial); run.terminal && is_message(shown))
		p.said += shown + "\n";
	p.result = fared(run.disks[c.k], wait_stoppable(c.pid), c.errors, c.verdict);
	run.stale = true;
	write_sections(run);
}

// Waits until a child writes something, or ends, or the lines of the disks under way are due to be drawn
// again, and takes what came.
void take_what_comes(disks_run &run)
{
	std::vector<struct pollfd> fds;
	std::vector<std::pair<disk_child *, int>> from;

	for (disk_child &c : run.children)
		for (int i = 0; i < 3; i++)
			if (c.fds[i] != -1) {
				fds.push_back({c.fds[i], POLLIN, 0});
				from.emplace_back(&c, i);
			}
	double due = run.drawn_at + redraw_interval - seconds_now();
	int timeout = run.terminal && run.stale ? static_cast<int>(std::max(0.0, due) * 1000) : -1;
	int ready = poll(fds.data(), fds.size(), timeout);
	if (ready == -1 && errno != EINTR)
		err(EX_OSERR, "poll()");
	for (size_t i = 0; ready > 0 && i < fds.size(); i++)
		if (fds[i].revents != 0)
			take(run, *from[i].first, from[i].second);
	for (auto c = run.children.begin(); c != run.children.end();) {
		bool open = c->fds[0] != -1 || c->fds[1] != -1 || c->fds[2] != -1;
		if (!open)
			finish(run, *c);
		c = open ? std::next(c) : run.children.erase(c);
	}
	if (run.terminal && run.stale && seconds_now() >= run.drawn_at + redraw_interval)
		draw_lines(run);
}

// Writes the summary, or with -j the one document, on standard output.
void write_summary(const all_disks_request &r, const std::vector<disk_result> &results, size_t listed)
{
	bool stopped = stop_caught().has_value();
	std::string out = r.json ? all_disks_json(results, stopped) : "\n" + summary_text(results, listed, stopped);

	// on a terminal, the title breaks at blanks within its width; the table's lines stay whole
	if (size_t width = r.json ? 0 : terminal_width(1); width > 0)
		out = wrap_text(out, width);
	fwrite(out.data(), 1, out.size(), stdout);
	if (fflush(stdout) == EOF || ferror(stdout))
		err(EX_IOERR, "stdout");
}

// A cell of the summary: blanks in a run made one, so that only the columns are set apart by more.
std::string cell(const std::string &text)
{
	std::string out;

	for (char c : text) {
		bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
		if (blank && (out.empty() || out.back() == ' '))
			continue;
		out += blank ? ' ' : c;
	}
	while (!out.empty() && out.back() == ' ')
		out.pop_back();
	return out.empty() ? "-" : out;
}

// The sector sizes that the system reports, "512/4096", from a verdict's JSON; "-" where it reports none.
std::string reports_cell(const json &v)
{
	if (!v.contains("reported"))
		return "-";
	const json &g = v["reported"];
	auto size = [&](const char *key) {
		return g.contains(key) && g[key].is_number() ? std::to_string(g[key].get<int64_t>()) : std::string("-");
	};
	std::string logical = size("logical"), physical = size("physical");
	return logical == "-" && physical == "-" ? "-" : logical + "/" + physical;
}

// The partitions, and devices built on the disk, whose transfers the sweep found to pay, each with the most
// that a size of them paid: "sda1 49%"; "-" for none.
std::string paying_cell(const json &v)
{
	std::string names;

	if (!v.contains("partitions") || !v["partitions"].is_array())
		return cell(names);
	for (const json &p : v["partitions"]) {
		const json &cost = p.contains("cost") ? p["cost"] : json();
		if (!cost.is_object() || cost.value("kind", "") != "measured" || !p.contains("name") || !p["name"].is_string())
			continue;
		double most = 0;
		for (const json &z : cost.value("sizes", json::array()))
			most = std::max(most, z.value("slower", 0.0));
		names += (names.empty() ? "" : ", ") + p["name"].get<std::string>() + " " + percent(most);
	}
	return cell(names);
}

// The cells of a disk's row: disk, model, reports, measured, paying; a disk not judged has its reason after the disk.
std::vector<std::string> row_cells(const disk_result &r)
{
	if (!r.judged)
		return {cell(r.device), cell("not judged: " + r.reason)};
	json v = json::parse(r.verdict, nullptr, false);
	if (v.is_discarded() || !v.is_object())
		return {cell(r.device), "not judged: its verdict could not be read"};
	const json &model = v.contains("reported") && v["reported"].contains("model") ? v["reported"]["model"] : json();
	return {cell(r.device), cell(model.is_string() ? model.get<std::string>() : ""), reports_cell(v),
	    cell(v.contains("summary") && v["summary"].is_string() ? v["summary"].get<std::string>() : ""),
	    paying_cell(v)};
}

// The rows set out in columns two blanks or more apart; a row of two cells spans the columns after the first.
std::string columns(const std::vector<std::vector<std::string>> &rows)
{
	std::vector<size_t> width;
	std::string out;

	for (const std::vector<std::string> &row : rows)
		for (size_t i = 0; i < row.size(); i++) {
			if (width.size() <= i)
				width.push_back(0);
			if (row.size() > 2 || i == 0)
				width[i] = std::max(width[i], row[i].size());
		}
	for (const std::vector<std::string> &row : rows) {
		std::string line;
		for (size_t i = 0; i < row.size(); i++)
			line += i + 1 < row.size() ? row[i] + std::string(width[i] - row[i].size() + 2, ' ') : row[i];
		out += line + "\n";
	}
	return out;
}

}  // namespace

bool split_disk_operands(const std::vector<std::string> &operands, all_disks_request &r, std::string &why)
{
	std::vector<char *> argv = {const_cast<char *>("sekto")};
	for (const std::string &a : operands)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	run_settings s{};
	option_fault fault{};
	int saved = opterr;

	// sekto's own scan, without its diagnostics; it stops at the first disk
	opterr = 0;
	reset_getopt();
	bool ok = scan_options(static_cast<int>(argv.size() - 1), argv.data(), s, fault);
	size_t first = static_cast<size_t>(optind) - 1;
	opterr = saved;
	reset_getopt();
	if (!ok) {
		why = std::string("-a: sekto's option -") + fault.letter +
		    (fault.why != nullptr ? std::string(": ") + fault.why : std::string(" is unknown or lacks its value"));
		return false;
	}
	if (s.do_write != 0) {
		why = "-a only reads: sekto's -w would write to every disk";
		return false;
	}
	// a -- that ended sekto's options is none of them
	size_t options = first > 0 && operands[first - 1] == "--" ? first - 1 : first;
	r.sekto_options.assign(operands.begin(), operands.begin() + static_cast<long>(options));
	r.disks.assign(operands.begin() + static_cast<long>(first), operands.end());
	return true;
}

int judge_all_disks(const all_disks_request &r, const judge_disk &judge)
{
	disks_run run{r, judge, r.disks, {}, {}};
	std::vector<disk_result> results;

	if (run.disks.empty() && list_disks(run.disks) == -1)
		err(EX_OSERR, "cannot list the disks");
	if (run.disks.empty())
		warnx("the system lists no disk");
	if (r.keep != nullptr)
		make_keep_dir(r.keep);
	run.places.resize(run.disks.size());
	run.terminal = isatty(2) != 0;
	run.text_there = isatty(1) != 0;
	size_t at_once = std::min<size_t>(r.at_once.value_or(most_stoppable), most_stoppable);
	catch_stops();
	for (;;) {
		while (!stop_caught() && run.next < run.disks.size() && run.children.size() < at_once)
			start_disk(run);
		if (run.children.empty())
			break;
		take_what_comes(run);
	}
	make_way(run, true);
	for (const disk_place &p : run.places)
		if (p.result)
			results.push_back(*p.result);
	write_summary(r, results, run.disks.size());
	if (stop_caught())
		stop_by_signal(-1, false);
	int status = all_disks_status(results);
	if (status == EX_NOPERM)
		warnx("no disk was judged: each refused to be opened for reading");
	else if (status != 0 && !results.empty())
		warnx("no disk was judged");
	return status;
}

int all_disks_status(const std::vector<disk_result> &results)
{
	bool refused = !results.empty();

	for (const disk_result &r : results) {
		if (r.judged)
			return 0;
		refused = refused && r.refused;
	}
	return refused ? EX_NOPERM : EX_NOINPUT;
}

std::string summary_text(const std::vector<disk_result> &results, size_t listed, bool stopped)
{
	size_t judged = 0;
	std::vector<std::vector<std::string>> rows = {{"disk", "model", "reports", "measured", "partitions that pay"}};

	for (const disk_result &r : results) {
		rows.push_back(row_cells(r));
		judged += rows.back().size() > 2 ? 1 : 0;
	}
	std::string title = "summary: " + std::to_string(judged) + " of " + std::to_string(listed) + " disk" +
	    (listed == 1 ? "" : "s") + " judged" + (stopped ? "; the run was stopped" : "") + "\n";
	return title + columns(rows);
}

std::string all_disks_json(const std::vector<disk_result> &results, bool stopped)
{
	json o, disks = json::array();

	// the keys of each disk's own document, and the tool, as a verdict of one device has them
	o["format"] = 2;
	o["tool"] = {{"name", "sekto-verdict"}, {"version", SEKTO_VERSION}};
	for (const disk_result &r : results) {
		json d;
		d["device"] = r.device;
		d["judged"] = r.judged;
		if (r.judged)
			d["verdict"] = json::parse(r.verdict, nullptr, false);
		else
			d["reason"] = r.reason;
		disks.push_back(d);
	}
	o["disks"] = disks;
	o["stopped"] = stopped;
	// A device name need not be UTF-8; its bad bytes are replaced rather than thrown on.
	return o.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
