// Reading sekto's tables: their rows, the sweep they belong to, and the
// passes of one sweep merged row by row.
#ifndef SEKTO_VERDICT_TABLE_H
#define SEKTO_VERDICT_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

// One complete row of a table, as sekto printed it.
struct table_row {
	uint32_t count = 0;
	uint64_t size = 0;
	uint64_t offset = 0;
	uint64_t step = 0;
	uint64_t msec = 0;
	uint64_t tps = 0;
	uint64_t kbps = 0;
};

// The sizes that shape a sweep, found from its rows.
struct sweep_shape {
	uint32_t blocksize = 0;
	uint32_t minsize = 0;
	uint32_t maxsize = 0;  // the largest size seen; short of the sweep's own when cut short
	uint32_t total = 0;    // bytes a row transfers; where the sizes ran with totals of their own, the largest
};

// One table of sekto's output: one pass of a sweep.
struct pass_table {
	std::string name;  // the file name, or "stdin", for messages
	std::vector<table_row> rows;
	sweep_shape shape;
	bool cut_short = false;  // it ends before its sweep does
	int end_line = 0;        // the line where it ends, for messages
};

// A row's measurements over all passes of a sweep.
struct merged_row {
	uint64_t size = 0;
	uint64_t offset = 0;
	uint64_t count = 0;         // its transfers in each pass
	std::vector<uint64_t> tps;  // one per pass that has the row
};

// Appends the tables of text to tables, skipping what lies outside them (named
// in *note, when given); false with "name:line: why" in error on bad input. A
// table that goes on with the next size of the one before it, with the same
// sector, is joined to it: one pass run as a sekto sweep for each total.
bool parse_tables(const std::string &name, const std::string &text, std::vector<pass_table> &tables,
    std::string &error, std::string *note = nullptr);

// The text with every backspace and carriage return applied, as a terminal shows it.
std::string render_terminal(const std::string &text);

// The text as a terminal shows it, but for the bar that sekto draws after an unfinished row.
std::string render_backspaces(const std::string &text);

// Checks that the tables are passes of one sweep and merges their rows; false with error.
bool merge_passes(const std::vector<pass_table> &tables, std::vector<merged_row> &rows,
    sweep_shape &shape, std::string &error);

// The warning for a table cut short, naming its last complete row.
std::string cut_short_warning(const pass_table &t);

#endif
