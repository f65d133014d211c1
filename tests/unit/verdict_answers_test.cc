// The text and the JSON of every known drive in every context, held against
// the answers stored beside the tests: any change of a finding or of its
// wording shows as a difference to review. With SEKTO_WRITE_ANSWERS=1 (make
// answers) the test writes them anew instead.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "findings_agree.h"
#include "known_drives.h"
#include "findings.h"
#include "render.h"

namespace {

namespace fs = std::filesystem;

bool writing()
{
	const char *w = std::getenv("SEKTO_WRITE_ANSWERS");
	return w != nullptr && std::string(w) == "1";
}

// "partition 3584 past, writes" -> "partition-3584-past-writes"
std::string slug(const std::string &name)
{
	std::string s;

	for (char ch : name) {
		unsigned char u = static_cast<unsigned char>(ch);
		if (std::isalnum(u))
			s += static_cast<char>(std::tolower(u));
		else if (!s.empty() && s.back() != '-')
			s += '-';
	}
	while (!s.empty() && s.back() == '-')
		s.pop_back();
	return s;
}

bool slurp(const fs::path &path, std::string &out)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;

	if (!in)
		return false;
	s << in.rdbuf();
	out = s.str();
	return true;
}

// The line of s that holds byte at, without its line end; "(end of file)" past its last line.
std::string line_at(const std::string &s, size_t at)
{
	size_t nl = at == 0 ? std::string::npos : s.rfind('\n', at - 1);
	size_t start = nl == std::string::npos ? 0 : nl + 1, end = s.find('\n', at);

	if (start >= s.size())
		return "(end of file)";
	if (end == std::string::npos)
		return s.substr(start) + " (no line end)";
	return s.substr(start, end - start);
}

// Where got first differs from stored, as the line of each there; empty when they are the same.
std::string first_difference(const std::string &stored, const std::string &got)
{
	if (stored == got)
		return "";
	size_t at = 0;
	while (at < stored.size() && at < got.size() && stored[at] == got[at])
		at++;
	size_t line = 1 + static_cast<size_t>(std::count(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
	return "line " + std::to_string(line) + ":\n  stored:   " + line_at(stored, at) + "\n  rendered: " + line_at(got, at);
}

// Holds rendered against the file at path, or writes it there; the difference, or "" when it is the same.
std::string hold(const fs::path &path, const std::string &rendered)
{
	if (writing()) {
		fs::create_directories(path.parent_path());
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out << rendered;
		out.close();
		return out ? "" : path.string() + ": cannot write it";
	}
	std::string stored;
	if (!slurp(path, stored))
		return path.string() + " is missing";
	std::string diff = first_difference(stored, rendered);
	return diff.empty() ? "" : path.string() + " differs from what is rendered now, first at " + diff;
}

TEST(Answers, EveryKnownDriveInEveryContextGetsTheStoredTextAndJson)
{
	const fs::path dir = SEKTO_ANSWERS_DIR;
	std::set<fs::path> expected;
	std::set<std::string> slugs;

	for (const known_drive &d : known_drives) {
		std::string s = slug(d.name);
		ASSERT_TRUE(slugs.insert(s).second) << "two known drives make the directory " << s;
		judgement j = judge_passes(512, d.min, d.max, d.total, d.d, d.passes, d.spread);
		std::vector<verdict_context> ctx = contexts();
		for (size_t k = 0; k < ctx.size(); k++) {
			findings f = derive_findings(j, ctx[k], "test");
			std::string text = verdict_text(f), json = verdict_json(f);
			fs::path base = dir / s / std::to_string(k);
			fs::path text_path = base.string() + ".txt", json_path = base.string() + ".json";
			expected.insert(text_path);
			expected.insert(json_path);
			for (const std::string &why : {hold(text_path, text), hold(json_path, json)})
				if (!why.empty())
					ADD_FAILURE() << why;
			// this is the stored pair whenever the two above hold
			std::string why = findings_disagree(text, json);
			if (!why.empty())
				ADD_FAILURE() << text_path.string() << " and its JSON disagree: " << why;
		}
	}
	// an answer that no known drive renders any longer is stale
	std::vector<fs::path> stale;
	if (fs::is_directory(dir))
		for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
			if (e.is_regular_file() && expected.count(e.path()) == 0)
				stale.push_back(e.path());
	for (const fs::path &p : stale) {
		if (writing())
			fs::remove(p);
		else
			ADD_FAILURE() << p.string() << " is the answer of no known drive";
	}
	if (HasFailure())
		std::cout << "make answers writes the stored answers anew from what is rendered now, for review\n";
	if (writing()) {
		for (const fs::directory_entry &e : fs::directory_iterator(dir))
			if (e.is_directory() && fs::is_empty(e.path()))
				fs::remove(e.path());
		std::cout << "wrote " << expected.size() << " answers to " << dir.string() << "\n";
	}
}

}  // namespace
