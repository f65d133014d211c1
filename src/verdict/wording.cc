// The wordings that several stages share: how the text, the JSON, the chart
// and run mode's progress say a fraction, a time, a size, a row and a mode.
#include "wording.h"

#include <cmath>
#include <cstdio>

std::string percent(double fraction)
{
	long p = std::lround(fraction * 100);

	return p == 0 && fraction >= 0 ? "under 1%" : std::to_string(p) + "%";
}

std::string duration(double seconds)
{
	// the unit is chosen by the figure it rounds to, so that 999.6 ms is 1 s rather than 1000 ms
	if (long ms = std::lround(seconds * 1e3); ms < 1000) {
		long us = std::lround(seconds * 1e6);
		if (us >= 1000)
			return std::to_string(ms) + " ms";
		return us >= 1 ? std::to_string(us) + " µs" : "under 1 µs";
	}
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

std::string joined_words(const std::vector<std::string> &w)
{
	std::string s;

	for (const std::string &x : w)
		s += (s.empty() ? "" : " ") + x;
	return s;
}

std::string fixed(double v)
{
	char s[32];
	snprintf(s, sizeof s, "%.1f", v);
	return s;
}

std::vector<std::string> with_option(std::vector<std::string> args, const char *option, const std::string &value)
{
	auto at = args.empty() ? args.end() : args.end() - 1;
	if (at != args.begin() && *(at - 1) == "--")
		--at;
	args.insert(at, {option, value});
	return args;
}
