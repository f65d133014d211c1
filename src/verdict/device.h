// What the system says of a device: its sector sizes, the drive behind it,
// its partitions and the layers it lies on.
#ifndef SEKTO_VERDICT_DEVICE_H
#define SEKTO_VERDICT_DEVICE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the system reports of a device's geometry, in bytes; none where it reports nothing.
struct reported_geometry {
	std::optional<int64_t> logical;
	std::optional<int64_t> physical;
	std::optional<int64_t> min_io;
	std::optional<int64_t> opt_io;
	std::optional<int64_t> alignment_offset;
	std::optional<int64_t> partition_start;  // a partition's start on its disk, a loop device's in its file
	std::optional<int64_t> size;             // the device's size
};

// The drive behind a device as the system names it; empty strings where it names nothing.
struct drive_identity {
	std::string model;                // vendor and model
	std::string firmware;             // the firmware revision
	std::string ident;                // the drive's own identifier, most often its serial number
	std::optional<bool> rotational;   // spinning media; none where the system does not say
};

// A device built on a disk or its partitions: what it is and what it lies on.
struct built_on {
	std::string kind;        // its top layer, as device_layer names it
	std::string over;        // the device it lies on, by its system name: "loop0p1"
	std::string unfollowed;  // with its start unknown: the layer that stops the way, in words
};

// A partition of a disk as the system lists it, or a device built on them, in bytes.
struct partition_info {
	std::string name;
	std::optional<int64_t> start;             // on the disk, through every layer
	std::optional<int64_t> size;
	std::optional<int64_t> alignment_offset;  // the system's own
	std::optional<built_on> built;            // for a device built on the disk, rather than one of its partitions
};

// One layer between a device and what it lies on.
struct device_layer {
	std::string device;  // "/dev/loop1"
	std::string kind;    // "partition", "loop device", "device-mapper linear target", "md member"
	std::string under;   // what it lies on: "/dev/loop0p1", or a loop device's file
	int64_t offset = 0;  // the byte of under where the device starts
};

// A layer that cannot be followed down to the disk, such as a striped one.
struct unfollowed_layer {
	std::string device;  // the device that the layer makes: "/dev/md0"
	std::string what;    // the layer in words: "an md raid5 array"
	std::string disk;    // the whole disk under its first member; empty where none is found
};

// Where a device lies, through every layer down to a whole disk or to the file of a loop device.
struct device_stack {
	std::vector<device_layer> layers;            // from the device down
	std::string bottom;                          // the whole disk, or the file; empty when a layer stops the way
	bool bottom_is_file = false;                 // the bottom is a loop device's file, which is its disk
	std::optional<int64_t> start;                // the device's byte 0 on the bottom; none with a layer unfollowed
	std::optional<unfollowed_layer> unfollowed;  // the layer that makes the start unknown
};

// Where a device lies: the disk it is a partition of, or the file a loop device is over.
struct device_origin {
	std::string disk;          // "/dev/sdb" for /dev/sdb1; empty for a whole disk
	std::string backing_file;  // a loop device's file; empty otherwise
	std::string backing_disk;  // the whole disk that holds that file, where there is one
};

#endif
