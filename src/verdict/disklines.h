// What -a shows on a terminal while it judges disks side by side: a line for
// each disk under way, redrawn in place below the lines that stay, read from
// what each disk's judging writes on a terminal of its own.
#ifndef SEKTO_VERDICT_DISKLINES_H
#define SEKTO_VERDICT_DISKLINES_H

#include <cstddef>
#include <string>
#include <vector>

// What a disk's judging has shown on its terminal so far.
struct disk_screen {
	std::string pass;     // the last pass that run mode announced: "pass 2 of 3 (the last took 4 s; ...)"
	std::string partial;  // what follows the last line feed: sekto's row under way with its bar, as written
};

// Appends n bytes of buf to partial, and returns the lines that they complete, without their line feeds.
std::vector<std::string> take_lines(std::string &partial, const char *buf, size_t n);

// Takes n bytes of buf that a disk's judging wrote on its terminal into s; returns the messages among the
// lines they complete, sekto's own or sekto-verdict's, as a terminal shows them.
std::vector<std::string> take_screen(disk_screen &s, const char *buf, size_t n);

// Whether a line, as a terminal shows it, is a message of sekto's or of the judging's own.
bool is_message(const std::string &line);

// The disk's line under heading ("disk 1 of 4: /dev/sda"): the pass under way and sekto's row with its bar,
// "disk 1 of 4: /dev/sda: pass 2 of 3 (...): size 4096 at offset 512 [---O---]", cut to width columns.
std::string progress_line(const std::string &heading, const disk_screen &s, size_t width);

// The line cut to fewer than width columns, so that a terminal does not wrap it; a UTF-8 character stays whole.
std::string cut_to_width(const std::string &line, size_t width);

// The lines that a terminal of rows rows shows of lines: all of them, or as many as fit beside the lines
// above, with the last saying how many more there are.
std::vector<std::string> fitting_lines(const std::vector<std::string> &lines, size_t rows);

// The bytes that erase the shown lines just above the cursor and write lines in their place, each ended by
// a line feed, leaving the cursor below them.
std::string redraw(size_t shown, const std::vector<std::string> &lines);

#endif
