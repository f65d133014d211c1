#include <nlohmann/json.hpp>

#include "findings_agree.h"

namespace {

using json = nlohmann::json;

bool has(const std::string &text, const std::string &what)
{
	return text.find(what) != std::string::npos;
}

std::string joined(const json &words)
{
	std::string s;

	for (const json &w : words)
		s += (s.empty() ? "" : " ") + w.get<std::string>();
	return s;
}

// "size 4096 at offsets 512, 1024 and 2048": each size's paying rows as the text lists them.
std::string paying(const json &rows)
{
	std::string all;
	std::vector<std::string> sizes;

	for (size_t i = 0; i < rows.size();) {
		uint64_t size = rows[i]["size"];
		std::vector<uint64_t> offsets;
		for (; i < rows.size() && rows[i]["size"] == size; i++)
			if (rows[i]["pays"].get<bool>())
				offsets.push_back(rows[i]["offset"]);
		std::string s;
		for (size_t k = 0; k < offsets.size(); k++)
			s += (k == 0 ? "" : k + 1 == offsets.size() ? " and " : ", ") + std::to_string(offsets[k]);
		if (!offsets.empty())
			sizes.push_back("size " + std::to_string(size) + (offsets.size() == 1 ? " at offset " : " at offsets ") + s);
	}
	for (size_t k = 0; k < sizes.size(); k++)
		all += (k == 0 ? "" : k + 1 == sizes.size() ? ", and " : ", ") + sizes[k];
	return all;
}

// The line of text that holds what.
std::string line_of(const std::string &text, const std::string &what)
{
	size_t at = text.find(what);
	if (at == std::string::npos)
		return "";
	size_t start = text.rfind('\n', at), end = text.find('\n', at);
	start = start == std::string::npos ? 0 : start + 1;
	return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string findings_disagree(const std::string &text, const std::string &doc)
{
	json o = json::parse(doc, nullptr, false);

	if (o.is_discarded())
		return "the JSON does not parse";
	std::string verdict = o["verdict"];
	if (text.compare(0, text.find('\n'), "verdict: " + o["summary"].get<std::string>()) != 0)
		return "the first line is not the summary \"" + o["summary"].get<std::string>() + "\"";
	// an all-clear on the granularity only where the JSON gives one
	bool claims = has(text, "-byte logical sector is the granularity");
	if (verdict == "none" && claims != !o["granularity"].is_null())
		return "granularity " + o["granularity"].dump() + " but the text " + (claims ? "claims" : "does not claim") +
		    " the logical sector as the granularity";
	if (o["granularity_unknown"] == "start_off_boundary" && !has(text, "so this does not show the granularity"))
		return "the JSON names an unjudged start that the text does not";
	if (o["granularity_unknown"] == "start_unknown" && !has(text, "where the device starts on its disk is unknown"))
		return "the JSON names an unknown start that the text does not";
	if (!o["start"].is_null() && !o["start"]["unfollowed"].is_null() &&
	    !has(text, o["start"]["unfollowed"]["device"].get<std::string>() + " is " +
	        o["start"]["unfollowed"]["layer"].get<std::string>()) &&
	    !has(text, ", which is " + o["start"]["unfollowed"]["layer"].get<std::string>()))
		return "the layer that cannot be followed is not named in the text";
	if ((verdict == "hidden" && !o["granularity"].is_null()) || verdict == "misaligned") {
		std::string rows = paying(o["rows"]);
		if (rows.empty() || !has(text, "rows of " + rows))
			return "the paying rows \"" + rows + "\" are not the ones the text lists";
	}
	if (verdict == "inconclusive" && !has(text, o["reason"]["text"].get<std::string>()))
		return "the reason \"" + o["reason"]["text"].get<std::string>() + "\" is not in the text";
	if (!o["settle"].is_null() && !has(text, joined(o["settle"]["command"])))
		return "the settling command \"" + joined(o["settle"]["command"]) + "\" is not in the text";
	if (!o["start"].is_null() && !o["start"]["disk_command"].is_null() && !has(text, joined(o["start"]["disk_command"])))
		return "the disk's command is not in the text";
	const json &a = o["advice"];
	// each command to clear writes stands in the text, and the line of -w alone says that it destroys data
	for (const char *key : {"write_back_check", "zero_write_check"}) {
		if (a[key].is_null())
			continue;
		std::string cmd = joined(a[key]);
		if (!has(text, cmd))
			return std::string("the ") + key + " \"" + cmd + "\" is not in the text";
		if (std::string(key) == "zero_write_check" && !has(line_of(text, cmd), "destroys the data"))
			return "the line of -w alone does not say that it destroys data";
	}
	if (!o["settle"].is_null() && o["settle"]["destroys_data"].get<bool>() &&
	    !has(line_of(text, joined(o["settle"]["command"])), "destroys the data"))
		return "the settling command repeats -w without saying that it destroys data";
	if (!a["file_system_block_at_least"].is_null() && a["kind"] != "no_cost" &&
	    !has(text, "file system block size of at least " + std::to_string(a["file_system_block_at_least"].get<uint64_t>()) + " bytes"))
		return "the file system block size advised is not in the text";
	if ((a["kind"] == "none") == has(text, "\nadvice: "))
		return "the advice is " + a["kind"].get<std::string>() + " in the JSON and otherwise in the text";
	if (o.contains("reported")) {
		const json &r = o["reported"];
		if ((r["physical_vs_measured"] == "hides") != has(text, "the drive hides its physical sector size"))
			return "the JSON and the text differ on a hidden physical sector";
		if (r.contains("model") && !r["model"].is_null() && !has(text, "\"" + r["model"].get<std::string>() + "\""))
			return "the drive's model is not in the text";
		if (r.contains("rotational") && !r["rotational"].is_null() &&
		    !has(text, r["rotational"].get<bool>() ? ", rotational." : ", not rotational."))
			return "the text does not say whether the drive is rotational as the JSON does";
		if (r.contains("model") && r["model"].is_null() && r["ident"].is_null() && !has(text, "It names no drive: no model and no ident."))
			return "the text does not say that no drive model is named";
	}
	// no all-clear on writes that the drive's write cache may have taken, in the one as in the other
	bool cache_named = has(text, "the drive's write cache may have taken them") ||
	    has(text, "the writes here may have been taken so");
	if (o["write_cache"]["may_hide"].get<bool>() != cache_named)
		return "the JSON and the text differ on whether the drive's write cache may have taken the writes";
	// how busy the machine was, and how run mode ended
	uint64_t disturbed = o["disturbed_rows"];
	if ((disturbed > 0) != has(text, "\ndisturbed: " + std::to_string(disturbed) + " of "))
		return "the JSON's disturbed rows are not the text's";
	if (!o["settled"].is_null() &&
	    !has(text, std::string(o["settled"].get<bool>() ? "\nrun: settled after " : "\nrun: not settled after ") +
	        std::to_string(o["passes"].get<int>()) + " pass"))
		return "the text does not say how run mode ended as the JSON does";
	if (o.contains("partitions"))
		for (const json &p : o["partitions"])
			if (!has(text, p["name"].get<std::string>()) || !has(text, p["judgement"].get<std::string>()))
				return "the partition " + p["name"].get<std::string>() + " is not judged in the text as in the JSON";
	return "";
}
