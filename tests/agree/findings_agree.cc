// The JSON's findings looked for in the text by their values: its numbers,
// commands, names and judgements, each where the text states it. The wording
// around them is the stored answers' to pin, not this check's, so that a
// sentence is written once, in the program.
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cmath>

#include <nlohmann/json.hpp>

#include "findings_agree.h"

namespace {

using json = nlohmann::json;

bool has(const std::string &text, const std::string &what)
{
	return text.find(what) != std::string::npos;
}

bool starts(const std::string &s, const std::string &prefix)
{
	return s.compare(0, prefix.size(), prefix) == 0;
}

std::string joined(const json &words)
{
	std::string s;

	for (const json &w : words)
		s += (s.empty() ? "" : " ") + w.get<std::string>();
	return s;
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream in(text);

	for (std::string l; std::getline(in, l);)
		v.push_back(l);
	return v;
}

// The line of text that holds what; empty where none does.
std::string line_of(const std::string &text, const std::string &what)
{
	size_t at = text.find(what);
	if (at == std::string::npos)
		return "";
	size_t start = text.rfind('\n', at), end = text.find('\n', at);
	start = start == std::string::npos ? 0 : start + 1;
	return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The index of the first line that begins with prefix, or lines' size.
size_t line_starting(const std::vector<std::string> &l, const std::string &prefix)
{
	size_t i = 0;

	while (i < l.size() && !starts(l[i], prefix))
		i++;
	return i;
}

// Every decimal number that s writes, in order; "1 MiB" counts as 1048576.
std::vector<uint64_t> numbers(const std::string &s)
{
	std::vector<uint64_t> v;

	for (size_t i = 0; i < s.size();) {
		if (!isdigit(static_cast<unsigned char>(s[i]))) {
			i++;
			continue;
		}
		size_t end = i;
		while (end < s.size() && isdigit(static_cast<unsigned char>(s[end])))
			end++;
		if (end - i <= 19) {
			uint64_t n = std::stoull(s.substr(i, end - i));
			v.push_back(s.compare(end, 4, " MiB") == 0 ? n * 1048576 : n);
		}
		i = end;
	}
	return v;
}

// Whether s writes every number of want, as many times as want holds it; a null is no number.
bool writes_all(const std::string &s, const std::vector<json> &want)
{
	std::vector<uint64_t> have = numbers(s);
	std::multiset<uint64_t> left(have.begin(), have.end());

	for (const json &n : want) {
		if (n.is_null())
			continue;
		auto it = left.find(n.get<uint64_t>());
		if (it == left.end())
			return false;
		left.erase(it);
	}
	return true;
}

// The numbers that the list of paying rows writes: each size that pays once, and each offset where it pays.
std::vector<json> paying(const json &rows)
{
	std::vector<json> v;

	for (size_t i = 0; i < rows.size();) {
		const json &size = rows[i]["size"];
		bool any = false;
		for (; i < rows.size() && rows[i]["size"] == size; i++)
			if (rows[i]["pays"].get<bool>()) {
				v.push_back(rows[i]["offset"]);
				any = true;
			}
		if (any)
			v.push_back(size);
	}
	return v;
}

// The table of relative speeds: a line for each size, a cell for each of its rows, "0.60*" for a slow one.
std::string speed_table_disagrees(const std::vector<std::string> &l, const json &o)
{
	size_t at = line_starting(l, "relative speed by size and offset");
	if (at == l.size())
		return "the text has no table of relative speeds";
	if (!writes_all(l[at], {o["passes"]}))
		return "the table of relative speeds is not of " + o["passes"].dump() + " passes";
	const json &rows = o["rows"];
	size_t line = at + 2;
	for (size_t i = 0; i < rows.size(); line++) {
		std::istringstream cells(line < l.size() ? l[line] : "");
		uint64_t size = 0;
		if (!(cells >> size) || size != rows[i]["size"])
			return "the table of relative speeds has no line for size " + rows[i]["size"].dump();
		for (std::string cell; i < rows.size() && rows[i]["size"] == size; i++) {
			const json &r = rows[i];
			char want[64] = "-";
			if (!r["relative"].is_null())
				snprintf(want, sizeof want, "%.2f%s", r["relative"].get<double>(),
				    r["class"] == "slow" ? "*" : r["class"] == "unclear" ? "?" : "");
			if (!(cells >> cell) || cell != want)
				return "the table of relative speeds has " + (cell.empty() ? "no cell" : cell) + " for size " +
				    r["size"].dump() + " at offset " + r["offset"].dump() + ", the JSON " + want;
		}
		std::string more;
		if (cells >> more)
			return "the table of relative speeds has more cells for size " + std::to_string(size) + " than the JSON rows";
	}
	if (line < l.size() && !l[line].empty())
		return "the table of relative speeds has more sizes than the JSON";
	return "";
}

// The OS's figures and the drive's names, on the line that starts "The OS reports".
std::string reported_disagrees(const std::vector<std::string> &l, const json &r)
{
	size_t at = line_starting(l, "The OS reports ");
	if (at == l.size())
		return "the JSON has what the OS reports and the text does not";
	const std::string &s = l[at];
	// an optimal I/O of 0 is written "none"
	json opt = r["opt_io"] == 0 ? json(nullptr) : r["opt_io"];
	if (!writes_all(s, {r["logical"], r["physical"], r["min_io"], opt, r["alignment_offset"], r["partition_start"]}))
		return "the OS's figures are not the text's: " + s;
	if (r.contains("model") && !r["model"].is_null() && !has(s, "\"" + r["model"].get<std::string>() + "\""))
		return "the drive's model " + r["model"].dump() + " is not in the text";
	if (r.contains("ident") && !r["ident"].is_null() && !has(s, "\"" + r["ident"].get<std::string>() + "\""))
		return "the drive's ident " + r["ident"].dump() + " is not in the text";
	// the firmware and whether it is rotational stand beside the drive's name alone
	if (!r.contains("model") || (r["model"].is_null() && r["ident"].is_null()))
		return "";
	if (!r["firmware"].is_null() && !has(s, "firmware " + r["firmware"].get<std::string>()))
		return "the drive's firmware " + r["firmware"].dump() + " is not in the text";
	if (!r["rotational"].is_null() && !has(s, r["rotational"].get<bool>() ? ", rotational" : ", not rotational"))
		return "the text does not say whether the drive is rotational as the JSON does";
	return "";
}

// Whether a partition's cost in the text, after its judgement, states the JSON's: each size and how much
// slower it ran, as a whole percentage; empty when it does.
std::string cost_disagrees(const std::string &text, const json &cost)
{
	if (cost.is_null())
		return text.empty() ? "" : "is in the text and not in the JSON";
	if (text.empty())
		return "is in the JSON and not in the text";
	for (const json &z : cost["sizes"]) {
		long p = std::lround(z["slower"].get<double>() * 100);
		std::string said = p == 0 ? "under 1%" : std::to_string(p) + "%";
		if (!writes_all(text, {z["size"]}) || text.find(said) == std::string::npos)
			return "does not give " + said + " for " + z["size"].dump() + "-byte transfers";
	}
	return "";
}

// The tools' options on the line of tools: each one typed, or where it falls short, its limit.
std::string tools_disagree(const std::vector<std::string> &l, const json &tools)
{
	size_t at = line_starting(l, "tools: ");
	if (tools.is_null())
		return at == l.size() ? "" : "the text names tools' options that the JSON does not";
	if (at == l.size() || !writes_all(l[at], {tools["boundary"]}))
		return "the text does not give the tools' options for the " + tools["boundary"].dump() + "-byte boundary";
	for (const json &t : tools["settings"]) {
		std::string said = t["falls_short"].get<bool>() ? t["limit"].get<std::string>() : t["typed"].get<std::string>();
		if (l[at].find(said) == std::string::npos)
			return "the tools' line does not say \"" + said + "\" for " + t["tool"].get<std::string>();
	}
	return "";
}

// The disk's partitions, a line each under the line that names the boundary they are judged against.
std::string partitions_disagree(const std::vector<std::string> &l, const json &o)
{
	const json &parts = o["partitions"];
	size_t at = line_starting(l, "partitions of ");
	if (at == l.size())
		return "the JSON judges partitions and the text does not";
	if (parts.empty())
		return l[at].size() >= 6 && l[at].compare(l[at].size() - 6, 6, ": none") == 0
		    ? "" : "the JSON has no partitions and the text lists some";
	if (!o["boundary"].is_null() && !writes_all(l[at], {o["boundary"]["bytes"]}))
		return "the partitions are not judged against the boundary of " + o["boundary"]["bytes"].dump() + " bytes";
	size_t line = at + 2;
	for (const json &p : parts) {
		std::string name = p["name"], row = line < l.size() ? l[line++] : "";
		std::string end = p["judgement"];
		if (p["kind"].is_string() && p["kind"] != "partition")
			end += " (" + p["kind"].get<std::string>() + " on " + (p["over"].is_string() ? p["over"].get<std::string>() : "") + ")";
		// the cost follows the judgement after "; ", where the boundary is known
		std::string cost;
		if (size_t cut = row.rfind(end + "; "); !p["cost"].is_null() && cut != std::string::npos) {
			cost = row.substr(cut + end.size() + 2);
			row.erase(cut + end.size());
		}
		if (!starts(row, name + " ") || row.size() < end.size() || row.compare(row.size() - end.size(), end.size(), end) != 0)
			return "the partition " + name + " is not judged \"" + end + "\" in the text";
		if (!writes_all(row.substr(name.size(), row.size() - name.size() - end.size()),
		        {p["start"], p["size"], p["boundary"], p["past"], p["reported_alignment_offset"]}))
			return "the figures of the partition " + name + " are not the text's: " + row;
		if (std::string why = cost_disagrees(cost, p["cost"]); !why.empty())
			return "the cost of the partition " + name + " " + why;
	}
	if (line < l.size() && starts(l[line], "costs: "))
		line++;
	// where each partition off the boundary would start, and the next after the last
	for (const json &p : parts) {
		if (p["aligned_start"].is_null())
			continue;
		std::string row = line < l.size() ? l[line++] : "";
		if (!starts(row, "align: " + p["name"].get<std::string>() + " ") ||
		    !writes_all(row, {p["aligned_start"]["sector"], p["aligned_start"]["byte"]}))
			return "the aligned start of " + p["name"].get<std::string>() + " is not the text's: " + row;
	}
	if (const json &t = o["advice"]["tools"]; !t.is_null() && !t["next_partition_start"].is_null()) {
		std::string row = line < l.size() ? l[line++] : "";
		if (!starts(row, "next: ") || !writes_all(row, {t["next_partition_start"]["sector"], t["next_partition_start"]["byte"]}))
			return "the next partition's start is not the text's: " + row;
	}
	if (line < l.size() && !l[line].empty())
		return "the text lists more partitions than the JSON";
	return "";
}

}  // namespace

std::string findings_disagree(const std::string &text, const std::string &doc)
{
	json o = json::parse(doc, nullptr, false);

	if (o.is_discarded())
		return "the JSON does not parse";
	std::vector<std::string> l = lines(text);
	std::string verdict = o["verdict"];
	if (l.size() < 2 || l[0] != "verdict: " + o["summary"].get<std::string>())
		return "the first line is not the summary \"" + o["summary"].get<std::string>() + "\"";
	// the explanation's first line: the passes, and what the sweep shows, rows that pay each written out
	std::vector<json> shown = {o["passes"], o["granularity"]};
	if (verdict == "misaligned")
		shown.insert(shown.end(), {o["misalignment"], o["fast_offset"]});
	if ((verdict == "hidden" && !o["granularity"].is_null()) || verdict == "misaligned")
		for (const json &n : paying(o["rows"]))
			shown.push_back(n);
	if (!writes_all(l[1], shown))
		return "the explanation does not give the passes, the granularity, the misalignment and the rows that pay "
		       "as the JSON does: " + l[1];
	if (!o["reason"].is_null() && !has(text, o["reason"]["text"].get<std::string>()))
		return "the reason \"" + o["reason"]["text"].get<std::string>() + "\" is not in the text";
	if (!o["settle"].is_null()) {
		const json &s = o["settle"];
		std::string cmd = joined(s["command"]), line = line_of(text, cmd);
		if (line.empty())
			return "the settling command \"" + cmd + "\" is not in the text";
		if (!writes_all(line, {s["passes"]}))
			return "the " + s["passes"].dump() + " passes that settle it are not on the line of its command";
		// the one word that a command of -w alone must never go without
		if (s["destroys_data"].get<bool>() && !has(line, "destroys"))
			return "the settling command repeats -w without saying that it destroys data";
	}
	if (const json &s = o["start"]; !s.is_null()) {
		if (!s["disk_command"].is_null() && !has(text, joined(s["disk_command"])))
			return "the disk's command \"" + joined(s["disk_command"]) + "\" is not in the text";
		if (const json &u = s["unfollowed"]; !u.is_null() && (!has(text, u["device"].get<std::string>()) ||
		                                                        !has(text, u["layer"].get<std::string>())))
			return "the layer that cannot be followed, " + u["device"].get<std::string>() + ", " +
			    u["layer"].get<std::string>() + ", is not named in the text";
	}
	const json &a = o["advice"];
	for (const char *key : {"write_back_check", "zero_write_check"})
		if (!a[key].is_null() && !has(text, joined(a[key])))
			return std::string("the ") + key + " \"" + joined(a[key]) + "\" is not in the text";
	if (!a["align_to"].is_null() || !a["file_system_block_at_least"].is_null()) {
		size_t at = line_starting(l, "advice: ");
		if (at == l.size() || !writes_all(l[at], {a["align_to"], a["file_system_block_at_least"]}))
			return "the advice does not give the alignment of " + a["align_to"].dump() +
			    " bytes and the file system block of " + a["file_system_block_at_least"].dump() + " bytes";
	}
	if (std::string why = tools_disagree(l, a["tools"]); !why.empty())
		return why;
	if (o.contains("reported"))
		if (std::string why = reported_disagrees(l, o["reported"]); !why.empty())
			return why;
	// how many rows, of all, other work on the machine disturbed, where any; and how run mode ended
	uint64_t disturbed = o["disturbed_rows"];
	size_t at = line_starting(l, "disturbed: ");
	std::vector<uint64_t> told = at == l.size() ? std::vector<uint64_t>() : numbers(l[at]);
	if (disturbed == 0 ? at != l.size() : told.size() < 2 || told[0] != disturbed || told[1] != o["rows"].size())
		return "the JSON's " + std::to_string(disturbed) + " disturbed rows of " + std::to_string(o["rows"].size()) +
		    " are not the text's";
	if (!o["settled"].is_null()) {
		at = line_starting(l, "run: ");
		told = at == l.size() ? std::vector<uint64_t>() : numbers(l[at]);
		if (told.empty() || told[0] != o["passes"] || starts(l[at], "run: settled") != o["settled"].get<bool>())
			return "the text does not say how run mode ended after " + o["passes"].dump() + " passes as the JSON does";
	}
	if (o.contains("partitions"))
		if (std::string why = partitions_disagree(l, o); !why.empty())
			return why;
	return speed_table_disagrees(l, o);
}
