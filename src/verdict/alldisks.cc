// Every disk judged in turn: each in a child of its own that runs run mode's
// whole flow, so that a disk whose judging fails ends only its child, while
// the child's standard error is shown as it comes and kept for the reason,
// and its JSON comes back through a pipe for the summary.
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
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alldisks.h"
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

// The line before each disk's verdict; on the terminal of standard error too, as progress, where the
// text goes elsewhere.
void announce_disk(size_t k, size_t n, const std::string &disk, bool json_out)
{
	char line[512];

	snprintf(line, sizeof line, "disk %zu of %zu: %s\n", k + 1, n, disk.c_str());
	if (!json_out) {
		printf("%s%s", k > 0 ? "\n" : "", line);
		fflush(stdout);
	}
	if (isatty(2) && (json_out || !isatty(1)))
		fputs(line, stderr);
}

// Marks a descriptor to be closed where sekto is started.
void close_on_exec(int fd)
{
	fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Reads the child's standard error from err_rd, shown on ours as it comes, and its JSON from json_rd,
// until both end.
void read_child(int err_rd, int json_rd, std::string &errors, std::string &verdict)
{
	struct pollfd fds[2] = {{err_rd, POLLIN, 0}, {json_rd, POLLIN, 0}};
	std::string *into[2] = {&errors, &verdict};
	int open = 2;
	char buf[65536];

	while (open > 0) {
		if (poll(fds, 2, -1) == -1) {
			if (errno == EINTR)
				continue;
			err(EX_OSERR, "poll()");
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd == -1 || fds[i].revents == 0)
				continue;
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n == -1 && errno == EINTR)
				continue;
			// a terminal whose other side has closed reads as EIO; poll passes over a negative descriptor
			if (n <= 0) {
				fds[i].fd = -1;
				open--;
				continue;
			}
			into[i]->append(buf, static_cast<size_t>(n));
			if (i == 0)
				write_all(2, buf, static_cast<size_t>(n));
		}
	}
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
		if (line.compare(0, 7, "sekto: ") == 0 || line.compare(0, 15, "sekto-verdict: ") == 0)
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

// Judges one disk in a child of its own, whose standard error goes through a terminal of its own where
// ours is one, so that run mode shows its progress, else through a pipe; how it fared.
disk_result judge_in_child(const std::vector<std::string> &args, const char *keep_dir, const judge_disk &judge)
{
	int err_rd, err_wr, json_fds[2];

	open_output(isatty(2) != 0, &err_rd, &err_wr);
	if (pipe(json_fds) == -1)
		err(EX_OSERR, "pipe()");
	for (int fd : {err_rd, json_fds[0], json_fds[1]})
		close_on_exec(fd);
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork_stoppable();
	if (pid == 0) {
		dup2(err_wr, 2);
		close(err_wr);
		close(err_rd);
		close(json_fds[0]);
		judge(args, keep_dir, json_fds[1]);
		exit(0);
	}
	close(err_wr);
	close(json_fds[1]);
	std::string errors, verdict;
	read_child(err_rd, json_fds[0], errors, verdict);
	close(err_rd);
	close(json_fds[0]);
	return fared(args.back(), wait_stoppable(pid), errors, verdict);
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

// Judges the disk k of disks, unless it cannot be opened; says why where it is not judged.
disk_result judge_one(const all_disks_request &r, const std::vector<std::string> &disks, size_t k,
    const judge_disk &judge)
{
	const std::string &disk = disks[k];
	disk_result res;

	announce_disk(k, disks.size(), disk, r.json);
	// the plain reason, at once, for a disk that sekto could not open either
	if (try_open_disk(disk.c_str()) == -1) {
		res.device = disk;
		res.reason = strerror(errno);
		warnx("%s: %s", disk.c_str(), res.reason.c_str());
	} else {
		std::vector<std::string> args = {"-r"};
		args.insert(args.end(), r.sekto_options.begin(), r.sekto_options.end());
		args.push_back(disk);
		std::string keep = r.keep != nullptr ? keep_dir_for(r.keep, disks, k) : "";
		res = judge_in_child(args, r.keep != nullptr ? keep.c_str() : nullptr, judge);
	}
	if (!res.judged && !r.json)
		printf("not judged: %s\n", res.reason.c_str());
	return res;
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
	std::vector<std::string> disks = r.disks;
	std::vector<disk_result> results;

	if (disks.empty() && list_disks(disks) == -1)
		err(EX_OSERR, "cannot list the disks");
	if (disks.empty())
		warnx("the system lists no disk");
	if (r.keep != nullptr)
		make_keep_dir(r.keep);
	catch_stops();
	for (size_t k = 0; k < disks.size() && !stop_caught(); k++)
		results.push_back(judge_one(r, disks, k, judge));
	write_summary(r, results, disks.size());
	if (stop_caught())
		stop_by_signal(-1, false);
	return 0;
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
