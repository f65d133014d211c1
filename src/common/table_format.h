// The table that sekto prints and sekto-verdict reads back: its titles, the
// formats of its lines, and the arithmetic from a run's elapsed time to its results.
#ifndef SEKTO_TABLE_FORMAT_H
#define SEKTO_TABLE_FORMAT_H

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The seven column titles, in order.
extern const char *const table_titles[7];

// The minimum widths of the three result fields: msec, tps and kBps.
extern const size_t result_widths[3];

// The header line, with its line end.
std::string table_header();

// A row's first four columns and the two blanks that end them, as written before its run.
std::string row_prefix(uint32_t count, uint64_t size, uint64_t offset, uint64_t step);

// A row's three results and its line end, as written after its run.
std::string row_suffix(uint64_t msec, uint64_t tps, uint64_t kBps);

// The three results of a run.
struct run_results {
	uint64_t msec;
	uint64_t tps;
	uint64_t kBps;
};

// Microseconds from start to end, wrapped to unsigned when the difference is negative.
uint64_t elapsed_usec(const timeval &start, const timeval &end);

// The results of count transfers of size bytes in usec microseconds; tps and kBps are 0 when usec is 0.
run_results compute_results(uint64_t usec, uint32_t count, uint64_t size);

// Whether some elapsed time gives all three results for count transfers of size bytes.
bool results_agree(uint64_t count, uint64_t size, const run_results &r);

#endif
