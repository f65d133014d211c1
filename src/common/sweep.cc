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

// Gives each row a place of its own from first on, past every byte that the rows before it read.
static void lay_out(std::vector<sweep_row> &rows, uint64_t first, uint64_t spacing)
{
	uint64_t read_to = 0;

	for (sweep_row &r : rows) {
		uint64_t n = 0;
		if (first + r.offset < read_to)
			n = (read_to - first - r.offset + spacing - 1) / spacing;
		r.place = first + n * spacing;
		read_to = row_end(r);
	}
}

std::vector<sweep_row> plan_sweep(const run_settings &s)
{
	std::vector<sweep_row> rows;

	// 64-bit sizes and offsets, so that doubling past 2147483648 ends the loops.
	for (uint64_t size = s.minsize; size <= s.maxsize; size *= 2) {
		uint64_t step = 4 * size;
		uint32_t count = s.total / static_cast<uint32_t>(size);

		rows.push_back({size, 0, step, count, true, 0});
		for (uint64_t offset = s.blocksize; offset < size; offset *= 2)
			rows.push_back({size, offset, step, count, false, 0});
	}
	if (s.place)
		lay_out(rows, *s.place, place_spacing(s.maxsize));
	return rows;
}

uint64_t place_spacing(uint64_t maxsize)
{
	return maxsize > 262144 ? 4 * maxsize : 1048576;
}

uint64_t row_end(const sweep_row &r)
{
	uint64_t start = r.place + r.offset;

	return r.count == 0 ? start : start + (static_cast<uint64_t>(r.count) - 1) * r.step + r.size;
}

uint64_t sweep_end(const std::vector<sweep_row> &rows)
{
	uint64_t end = 0;

	for (const sweep_row &r : rows)
		end = end > row_end(r) ? end : row_end(r);
	return end;
}
