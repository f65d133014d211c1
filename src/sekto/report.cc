#include <stdio.h>

#include "sekto.h"

void print_header()
{
	fputs(table_header().c_str(), stdout);
}

void print_separator()
{
	putchar('\n');
}

void print_row_prefix(uint32_t count, uint64_t size, uint64_t offset, uint64_t step)
{
	fputs(row_prefix(count, size, offset, step).c_str(), stdout);
	// Flushed before the clock starts, so a pipe or a file shows the prefix during the run.
	fflush(stdout);
}

void print_row_suffix(uint64_t msec, uint64_t tps, uint64_t kBps)
{
	fputs(row_suffix(msec, tps, kBps).c_str(), stdout);
}
