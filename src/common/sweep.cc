#include "sweep.h"

size_fault resolve_sizes(run_settings &s)
{
	// A zero block size would divide by zero below and never let the offsets grow.
	if (s.blocksize == 0)
		return BAD_BLOCKSIZE;
	if (s.minsize == 0)
		s.minsize = s.blocksize;
	if (s.minsize % s.blocksize != 0)
		return BAD_MINSIZE;
	if (s.maxsize == 0) {
		// 8 × minsize must fit in 32 bits; above that, take the largest size an option accepts.
		s.maxsize = s.minsize < 536870912u ? 8 * s.minsize : 2147483648u;
	}
	if (s.maxsize % s.minsize != 0)
		return BAD_MAXSIZE;
	if (s.total == 0)
		s.total = 134217728u;
	if (s.total % s.maxsize != 0)
		return BAD_TOTAL;
	return SIZES_OK;
}

std::vector<sweep_row> plan_sweep(const run_settings &s)
{
	std::vector<sweep_row> rows;

	// 64-bit sizes and offsets, so that doubling past 2147483648 ends the loops.
	for (uint64_t size = s.minsize; size <= s.maxsize; size *= 2) {
		uint64_t step = 4 * size;
		uint32_t count = s.total / static_cast<uint32_t>(size);

		rows.push_back({size, 0, step, count, true});
		for (uint64_t offset = s.blocksize; offset < size; offset *= 2)
			rows.push_back({size, offset, step, count, false});
	}
	return rows;
}
