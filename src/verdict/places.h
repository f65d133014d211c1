// Where run mode's steps read: each a place of its own on the device, one
// after another from a place drawn at random, so that no step reads what an
// earlier step of the run read and a drive's read cache answers for none.
#ifndef SEKTO_VERDICT_PLACES_H
#define SEKTO_VERDICT_PLACES_H

#include <cstdint>
#include <optional>

#include "context.h"

// Places lie within this much of where they may begin: on a hard disk the outer zones run alike there.
const uint64_t place_region = 64ull << 30;

// The bytes that places are given out in, and the next to give.
struct place_cursor {
	uint64_t low = 0;      // the first byte that places may use
	uint64_t room = 0;     // how many bytes from low on, a multiple of spacing
	uint64_t spacing = 0;  // every place is low plus a multiple of it
	uint64_t next = 0;     // where the next place begins
	uint64_t fresh = 0;    // how many bytes from next on, around the region, no step of the run has read
	bool reused = false;   // a step was given bytes that an earlier step of the run had read
};

// A cursor over the bytes from low, up to place_region past it and the end of a device of size bytes,
// for sweeps whose largest transfer is at most maxsize; its first place the draw-th of the region's
// (modulo their number). None where the region holds no place.
std::optional<place_cursor> start_places(uint64_t low, uint64_t size, uint64_t maxsize, uint64_t draw);

// Whether a step whose layout takes length bytes from its place fits in the region at all.
bool place_fits(const place_cursor &c, uint64_t length);

// The place for a step whose layout takes length bytes from it, which must fit: the next one, or the
// region's first where the rest of the region cannot hold it; from there on around the region, the
// places read longest ago once no fresh bytes are left.
uint64_t take_place(place_cursor &c, uint64_t length);

// Whether every pass of the run read bytes that no earlier step of it had read.
bool passes_read_fresh(const run_outcome &r);

#endif
