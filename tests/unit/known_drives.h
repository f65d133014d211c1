// Simulated drives whose answer is known, the tables sekto would print for
// them, and the contexts a verdict is rendered in: shared by the tests that
// judge them and by the stored answers.
#ifndef SEKTO_KNOWN_DRIVES_H
#define SEKTO_KNOWN_DRIVES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "judge.h"
#include "sweep.h"

// A drive whose every request costs base microseconds plus cost for each
// physical sector of size p that it touches, starting a bytes past a boundary;
// a write also reads the sectors it covers in part.
struct drive {
	uint64_t p, a;
	bool writes;
	double base = 50, cost = 100;
};

// The mean time of count transfers of size bytes at offset, each 4 sizes past the last.
double usec_per_transfer(const drive &d, uint64_t size, uint64_t offset, uint64_t count);

// The rows of sekto's sweep with sector bs, sizes min to max and total.
std::vector<sweep_row> sweep_rows(uint32_t bs, uint32_t min, uint32_t max, uint32_t total);

// A table as sekto prints it, with each row's tps from speed(size, offset, count).
std::string table(uint32_t bs, uint32_t min, uint32_t max, uint32_t total,
    const std::function<double(uint64_t, uint64_t, uint64_t)> &speed);

// A deterministic spread of about +-spread around 1, different for every row and pass.
double jitter(uint64_t size, uint64_t offset, int pass, double spread);

// Judges passes tables whose rows run at speed(size, offset, count, pass) transfers a second.
judgement judge_speeds(uint32_t bs, uint32_t min, uint32_t max, uint32_t total, int passes,
    const std::function<double(uint64_t, uint64_t, uint64_t, int)> &speed);

// Judges passes tables of drive d, each row jittered by about +-spread.
judgement judge_passes(uint32_t bs, uint32_t min, uint32_t max, uint32_t total, const drive &d, int passes,
    double spread);

// A drive, the sweep it is judged from, and the answer it must get.
struct known_drive {
	const char *name;
	uint32_t min, max, total;
	drive d;
	int passes;
	double spread;
	verdict_kind kind;
	std::optional<uint64_t> granularity;  // none where only a bound is known, or none at all
	uint64_t at_least, misalignment;
};

// Drives whose answer is known, judged from three jittered passes unless said otherwise.
extern const std::vector<known_drive> known_drives;

// The contexts a verdict is rendered in: tables alone, a whole disk, a disk
// that reports 4096-byte sectors, a loop device whose start hides 4096, a
// named drive with its partitions, run mode's sized passes that ran out of
// time beside a read cache, synced writes past which O_SYNC stops at the
// cache, to a loop device over a striped array, run mode's synced
// write-back over the named drive, and run mode whose passes read places of
// their own past a read cache.
std::vector<verdict_context> contexts();

#endif
