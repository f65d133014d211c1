// Where a device lies, read from sysfs or from GEOM's configuration, through
// partitions, loop devices, mappings and arrays down to a whole disk.
#ifndef SEKTO_VERDICT_LAYERS_H
#define SEKTO_VERDICT_LAYERS_H

#include <functional>
#include <string>
#include <vector>

#include "device.h"

// Where the facts on a Linux system's layers come from: the system's own, or those a test lays out.
struct layer_facts {
	std::string sysfs;  // the root of sysfs: "/sys"
	std::function<std::string(const std::string &name)> dm_table;  // a mapping's table as `dmsetup table`
	                                                               // prints it; "" where it cannot be had
	std::function<std::string(const std::string &path)> numbers;  // "7:0" for the block device at path, ""
	                                                              // for any other file
};

// The resolved sysfs directory of the block device numbered "major:minor"; "" where sysfs has none.
std::string sysfs_block_dir(const layer_facts &facts, const std::string &numbers);

// Where the block device with the sysfs directory dir, named name, lies, through every layer
// down to a whole disk, or down to the disk with the directory disk_dir where given.
device_stack trace_stack(const layer_facts &facts, const std::string &dir, const std::string &name,
    const std::string &disk_dir = "");

// The devices built on the whole disk with the sysfs directory dir or on its partitions, layer upon
// layer: the mappings and arrays that sysfs lists as holders and the loop devices over any of them,
// each with its start on the disk.
std::vector<partition_info> devices_built_on(const layer_facts &facts, const std::string &dir);

// Where the GEOM provider name lies, from the lines of kern.geom.conftxt: through partitions, the
// classes that keep their provider's byte 0 where it is, and gnop by the offset that kern.geom.confxml
// gives it; unknown through any other class.
device_stack geom_stack(const std::vector<std::string> &conftxt, const std::string &confxml, const std::string &name);

#endif
