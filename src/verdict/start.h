// Where a device starts on its disk through every layer, as the findings
// state it, and what that start leaves unjudged.
#ifndef SEKTO_VERDICT_START_H
#define SEKTO_VERDICT_START_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device.h"

// Where the device starts on its disk, and what that start leaves unjudged.
struct start_finding {
	std::optional<int64_t> byte;           // through every layer, where known
	std::string disk;                      // the whole disk under the device, where the system names one
	std::vector<device_layer> layers;      // the way down to the disk, where the system traced it
	std::optional<unfollowed_layer> unfollowed;  // the layer on that way that cannot be followed
	bool chain_named = false;              // the way is named layer by layer: more than one layer, one that stops
	                                       // it, or one that is neither a partition nor a loop device
	bool judged = true;                    // the sweep could see what the start costs
	bool unfollowed_unjudged = false;      // a layer that cannot be followed leaves the sweep unjudged
	std::optional<uint64_t> unjudged;      // the boundary (4096, or the reported physical one) that the start
	                                       // keeps every swept offset off
	std::optional<uint64_t> past;          // with a misalignment measured: the start modulo the granularity
	bool is_misalignment = false;          // that is the misalignment measured
	std::vector<std::pair<uint64_t, uint64_t>> against_bound;  // with a bound: the start modulo each boundary
	                                       // it allows, up to 4096 at least, as (boundary, past)
	std::vector<std::string> disk_command;  // with the start unjudged: the sweep of the disk it lies on
};

#endif
