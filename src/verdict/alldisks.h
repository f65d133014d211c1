// Every disk of the machine, or those named, judged side by side with reads
// alone, each in a process of its own, and the summary of them all.
#ifndef SEKTO_VERDICT_ALLDISKS_H
#define SEKTO_VERDICT_ALLDISKS_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What -a asks for.
struct all_disks_request {
	std::vector<std::string> sekto_options;  // sekto's options, given before the disks
	std::vector<std::string> disks;          // the disks named; none for every disk that the system lists
	const char *keep = nullptr;              // -k: the directory that keeps each disk's tables in one of its own
	bool json = false;                       // -j: one JSON document for the whole run
	std::optional<size_t> at_once;           // -P: the most disks judged at once; none for every disk
};

// Judges one disk with sekto's arguments args (the disk last) as run mode does with -p, in the process
// of its own: the text on standard output unless -j, wrapped at width columns where not 0, the JSON
// document on json_fd, the tables kept in keep_dir where given; returns once the verdict is written, and
// exits where the judging fails.
using judge_disk =
    std::function<void(const std::vector<std::string> &args, const char *keep_dir, int json_fd, size_t width)>;

// How one disk fared.
struct disk_result {
	std::string device;
	bool judged = false;
	bool refused = false;  // not judged because the system refused to open it for reading
	std::string reason;   // where not judged, why: the system's words or sekto's, or "stopped"
	std::string verdict;  // where judged, its own JSON document
};

// Splits -a's operands into sekto's options and the disks that follow them, into r; false with why
// where sekto would refuse the options, or where they would write.
bool split_disk_operands(const std::vector<std::string> &operands, all_disks_request &r, std::string &why);

// Judges each disk of r, or each that the system lists, in a process of its own, as many at once as
// r allows, and writes the summary, or with -j the one document; returns the exit status, or ends by
// the stop signal that stopped the run once the summary of what was judged is written.
int judge_all_disks(const all_disks_request &r, const judge_disk &judge);

// The exit status of a run that judged results: 0 where a disk was judged, EX_NOPERM where every disk
// was refused its open, else EX_NOINPUT, as where there was none.
int all_disks_status(const std::vector<disk_result> &results);

// The summary table of the disks judged, with those not judged and why, of listed disks in all.
std::string summary_text(const std::vector<disk_result> &results, size_t listed, bool stopped);

// The run as one JSON document: each disk's own verdict, or why it was not judged.
std::string all_disks_json(const std::vector<disk_result> &results, bool stopped);

#endif
