#include <gtest/gtest.h>

#include <stdint.h>
#include <unistd.h>

#include "sekto.h"

namespace {

const uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

TEST(PlanBuffer, HugePagesOnlyForBuffersThatFillOne)
{
	struct {
		uint64_t size, page, huge;
		uint64_t length, align;
	} cases[] = {
	    // below a huge page: base pages, the last one filled out
	    {1, 4 * KiB, 2 * MiB, 4 * KiB, 0},
	    {512, 4 * KiB, 2 * MiB, 4 * KiB, 0},
	    {4 * KiB, 4 * KiB, 2 * MiB, 4 * KiB, 0},
	    {4 * KiB + 1, 4 * KiB, 2 * MiB, 8 * KiB, 0},
	    {2 * MiB - 1, 4 * KiB, 2 * MiB, 2 * MiB, 0},
	    // from one huge page up: aligned to it, the last one filled out
	    {2 * MiB, 4 * KiB, 2 * MiB, 2 * MiB, 2 * MiB},
	    {2 * MiB + 512, 4 * KiB, 2 * MiB, 4 * MiB, 2 * MiB},
	    {3 * MiB, 4 * KiB, 2 * MiB, 4 * MiB, 2 * MiB},
	    {2 * GiB, 4 * KiB, 2 * MiB, 2 * GiB, 2 * MiB},
	    // 64 KiB base pages and 512 MiB huge pages (arm64)
	    {256 * MiB, 64 * KiB, 512 * MiB, 256 * MiB, 0},
	    {1 * GiB, 64 * KiB, 512 * MiB, 1 * GiB, 512 * MiB},
	    // no huge pages, or none larger than a base page: base pages at any size
	    {2 * GiB, 4 * KiB, 0, 2 * GiB, 0},
	    {2 * GiB, 4 * KiB, 4 * KiB, 2 * GiB, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.size << " bytes, pages of " << c.page << " and " << c.huge);
		buffer_layout l = plan_buffer(c.size, c.page, c.huge);
		EXPECT_EQ(l.length, c.length);
		EXPECT_EQ(l.align, c.align);
	}
}

TEST(MapBuffer, ZeroedWritableAndPageAligned)
{
	uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

	for (uint64_t size : {uint64_t{512}, page, 3 * MiB, 4 * MiB}) {
		SCOPED_TRACE(size);
		transfer_buffer b = map_buffer(size);
		ASSERT_NE(b.data, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % page, 0u);
		EXPECT_GE(b.length, size);
		uint64_t nonzero = 0;
		for (uint64_t i = 0; i < b.length; i++)
			nonzero += b.data[i] != 0;
		EXPECT_EQ(nonzero, 0u);
		// the whole mapping is writable, to its last byte
		b.data[0] = 1;
		b.data[b.length - 1] = 1;
		release_buffer(b);
	}
}

}  // namespace
