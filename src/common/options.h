// sekto's options: the scan that fills a sweep's settings from them, shared by
// sekto and by sekto-verdict's run mode, which must read them as sekto does.
#ifndef SEKTO_OPTIONS_H
#define SEKTO_OPTIONS_H

#include <cstdint>

#include "sweep.h"

// The getopt option string, with whatever the platform needs to keep the arguments in order.
extern const char option_string[];

// Makes the next getopt call start again from the first argument.
void reset_getopt();

// Converts a size written as text, with an optional multiplier; 0 on success.
int expand_size(const char *text, uint64_t *value);

// Converts a size option's value into *size; the fault in the words sekto prints, or nullptr.
const char *size_arg_fault(const char *text, uint32_t *size);

// Converts the value of -o into *place: any byte a file can be positioned at; the fault in the words
// sekto prints, or nullptr.
const char *place_arg_fault(const char *text, uint64_t *place);

// The first fault of a scan: the option's letter, and what is wrong with its
// value, or nullptr where getopt itself refused the option (and, with opterr, said so).
struct option_fault {
	char letter;
	const char *why;
};

// Reads sekto's options into s from getopt's current place and leaves optind at
// the first operand; false at the first fault, described in fault.
bool scan_options(int argc, char *argv[], run_settings &s, option_fault &fault);

#endif
