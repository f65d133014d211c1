/*
 * Formats sekto's result table and derives a run's three results from its elapsed time.
 * results_agree runs that arithmetic backwards to test whether a row read back could come from one
 * elapsed time. row_prefix's two blanks plus msec's width of 10 fill the header's 12-wide msec
 * title.
 */
#include <algorithm>
#include <cstdio>

#include "table_format.h"

const char *const table_titles[7] = {"count", "size", "offset", "step", "msec", "tps", "kBps"};

const size_t result_widths[3] = {10, 8, 8};

std::string table_header()
{
	char buf[128];

	snprintf(buf, sizeof buf, "%8s%8s%8s%8s%12s%8s%8s\n", table_titles[0], table_titles[1], table_titles[2],
	    table_titles[3], table_titles[4], table_titles[5], table_titles[6]);
	return buf;
}

std::string row_prefix(uint32_t count, uint64_t size, uint64_t offset, uint64_t step)
{
	char buf[96];

	snprintf(buf, sizeof buf, "%8u%8lu%8lu%8lu  ", count, size, offset, step);
	return buf;
}

std::string row_suffix(uint64_t msec, uint64_t tps, uint64_t kBps)
{
	char buf[96];

	snprintf(buf, sizeof buf, "%10lu%8ju%8ju\n", msec, static_cast<uintmax_t>(tps), static_cast<uintmax_t>(kBps));
	return buf;
}

uint64_t elapsed_usec(const timeval &start, const timeval &end)
{
	int64_t e = (static_cast<int64_t>(end.tv_sec) - start.tv_sec) * 1000000 +
	    (static_cast<int64_t>(end.tv_usec) - start.tv_usec);

	return static_cast<uint64_t>(e);
}

run_results compute_results(uint64_t usec, uint32_t count, uint64_t size)
{
	// msec truncates, so 2345678 microseconds give 2345.
	run_results r = {usec / 1000, 0, 0};

	if (usec != 0) {
		r.tps = static_cast<uint64_t>(count) * 1000000 / usec;
		r.kBps = ((size * count * 1000000) >> 10) / usec;
	}
	return r;
}

// Narrows [lo, hi] to the elapsed microseconds E for which n / E, truncated, is q.
static void quotient_range(uint64_t n, uint64_t q, uint64_t &lo, uint64_t &hi)
{
	// With q zero, n / E falls below one only when E exceeds n.
	if (q == 0) {
		lo = std::max(lo, n + 1);
		return;
	}
	// For n 1000 and q 3, lo becomes 251 and hi 333, the E for which 1000 / E truncates to 3.
	lo = std::max(lo, n / (q + 1) + 1);
	hi = std::min(hi, n / q);
}

bool results_agree(uint64_t count, uint64_t size, const run_results &r)
{
	// Keeping count × size at or under 2^31 keeps both products with 1000000 within 64 bits.
	if (size == 0 || count > 2147483648u / size)
		return false;
	// msec fixes E only to within the thousand microseconds it truncated.
	uint64_t lo = r.msec * 1000, hi = lo + 999;
	if (r.tps == 0 && r.kBps == 0 && r.msec == 0)
		return true;  // an elapsed time of 0 has no speeds
	quotient_range(count * 1000000, r.tps, lo, hi);
	quotient_range((size * count * 1000000) >> 10, r.kBps, lo, hi);
	// An empty range means no single elapsed time gives all three numbers.
	return lo <= hi;
}
