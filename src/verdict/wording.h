// The wordings that several stages share: percentages, times, sizes in
// sekto's syntax, rows and transfer modes.
#ifndef SEKTO_VERDICT_WORDING_H
#define SEKTO_VERDICT_WORDING_H

#include <cstdint>
#include <string>
#include <vector>

// The transfer mode of the passes, where it is known.
enum transfer_mode { MODE_UNKNOWN, MODE_READ, MODE_WRITE, MODE_READWRITE };

// A fraction as a whole percentage, "52%", and one that rounds to 0 as "under 1%".
std::string percent(double fraction);

// A time as run mode says it: "3 min", "12 s", "420 ms", "85 µs", and "under 1 µs" rather than 0.
std::string duration(double seconds);

// A byte count in sekto's size syntax: "512", "32k", "64m", "1g".
std::string size_text(uint64_t bytes);

// A row as messages name it, "size 4096 at offset 512".
std::string row_name(uint64_t size, uint64_t offset);

// The name of a transfer mode as the JSON writes it; empty when unknown.
const char *mode_name(transfer_mode m);

// A transfer mode as the text and the chart say it, "reads written back"; empty when unknown.
const char *mode_words(transfer_mode m);

// A ratio with one decimal: "4.2".
std::string fixed(double v);

// sekto's options and device with option and its value added after the other options: before the
// device, and before a -- that ends the options; where it repeats one, getopt keeps this last.
std::vector<std::string> with_option(std::vector<std::string> args, const char *option, const std::string &value);

// The words of a command joined by blanks, as a shell line shows it.
std::string joined_words(const std::vector<std::string> &w);

#endif
