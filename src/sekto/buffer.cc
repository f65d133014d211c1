// The transfer buffer of a run. A large buffer on base pages costs one fault
// per page to map, which for a 2 GiB buffer takes far longer than its
// transfers; on huge pages (Linux) or superpages (FreeBSD) it costs one per
// huge page.
#include <sys/mman.h>

#include <err.h>
#include <stdint.h>
#include <stdio.h>
#include <sysexits.h>
#include <unistd.h>

#include "sekto.h"

buffer_layout plan_buffer(uint64_t size, uint64_t page, uint64_t huge)
{
	// A huge page is worth its zeroing only where the buffer fills one; the
	// last page is filled out, so that the tail is not left on base pages.
	bool on_huge = huge > page && size >= huge;
	uint64_t unit = on_huge ? huge : page;

	return {(size + unit - 1) / unit * unit, on_huge ? huge : 0};
}

// The size of the huge pages that the system may back a mapping with; 0 where it has none.
static uint64_t huge_page_size()
{
#ifdef __linux__
	unsigned long long n = 0;
	FILE *f = fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r");

	if (f == nullptr)
		return 0;
	if (fscanf(f, "%llu", &n) != 1)
		n = 0;
	fclose(f);
	return n;
#elif defined(__FreeBSD__)
	size_t sizes[2];

	return getpagesizes(sizes, 2) == 2 ? sizes[1] : 0;
#else
	return 0;
#endif
}

// An anonymous mapping of length bytes that starts on a multiple of align and
// that the system is asked to back with huge pages; nullptr where it refuses.
static char *map_aligned(uint64_t length, uint64_t align)
{
#ifdef __linux__
	// Linux promises only base-page alignment: map one huge page more than
	// needed and give back what lies outside the aligned part.
	size_t span = static_cast<size_t>(length + align);
	void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

	if (p == MAP_FAILED)
		return nullptr;
	char *start = static_cast<char *>(p);
	size_t head = (align - reinterpret_cast<uintptr_t>(start) % align) % align;
	if (head != 0)
		munmap(start, head);
	munmap(start + head + length, span - head - length);
	// Where huge pages are off the advice fails, and base pages serve.
	madvise(start + head, length, MADV_HUGEPAGE);
	return start + head;
#elif defined(__FreeBSD__)
	(void)align;
	void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON | MAP_ALIGNED_SUPER, -1, 0);
	return p == MAP_FAILED ? nullptr : static_cast<char *>(p);
#else
	(void)length;
	(void)align;
	return nullptr;
#endif
}

transfer_buffer map_buffer(uint64_t size)
{
	uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
	buffer_layout l = plan_buffer(size, page, huge_page_size());
	char *p = l.align != 0 ? map_aligned(l.length, l.align) : nullptr;

	if (p == nullptr) {
		void *q = mmap(nullptr, l.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
		if (q == MAP_FAILED)
			err(EX_OSERR, "malloc()");
		p = static_cast<char *>(q);
	}
	// An anonymous mapping reads as zeroes; writing one byte of each page
	// maps it now, before the clock starts, rather than in a timed transfer.
	volatile char *touch = p;
	for (uint64_t i = 0; i < l.length; i += page)
		touch[i] = 0;
	return {p, l.length};
}

void release_buffer(transfer_buffer b)
{
	munmap(b.data, b.length);
}
