/*
 * Hands out consecutive places in whole spacing units past low, from a random first place,
 * wrapping back to low. start_places must run first; take_place then advances the cursor, counting
 * fresh bytes down and setting reused once they run out, which passes_read_fresh later checks.
 */
#include <algorithm>
#include <cstdint>
#include <optional>

#include "context.h"
#include "places.h"
#include "sweep.h"

namespace {

// length rounded up to whole places
uint64_t whole_places(const place_cursor &c, uint64_t length)
{
	return (length + c.spacing - 1) / c.spacing * c.spacing;
}

}  // namespace

std::optional<place_cursor> start_places(uint64_t low, uint64_t size, uint64_t maxsize, uint64_t draw)
{
	place_cursor c;

	c.low = low;
	c.spacing = place_spacing(maxsize);
	uint64_t high = std::min(size, low + place_region);
	if (high <= low || high - low < c.spacing)
		return std::nullopt;
	c.room = (high - low) / c.spacing * c.spacing;
	// With room for 10 places and draw 23, the first place is 23 % 10 = 3 spacings past low.
	c.next = low + draw % (c.room / c.spacing) * c.spacing;
	c.fresh = c.room;
	return c;
}

bool place_fits(const place_cursor &c, uint64_t length)
{
	return whole_places(c, length) <= c.room;
}

uint64_t take_place(place_cursor &c, uint64_t length)
{
	uint64_t need = whole_places(c, length), end = c.low + c.room;

	// the tail that cannot hold the step is passed over, read or not
	if (c.next + need > end) {
		c.fresh -= std::min(c.fresh, end - c.next);
		c.next = c.low;
	}
	if (need > c.fresh)
		c.reused = true;
	c.fresh -= std::min(c.fresh, need);
	uint64_t place = c.next;
	// A place that ends exactly at the region's end sends the next back to low.
	c.next = place + need == end ? c.low : place + need;
	return place;
}

bool passes_read_fresh(const run_outcome &r)
{
	return r.places && !r.places->starts.empty() && !r.places->reused;
}
