/*
 * Turns sekto's command-line options into run_settings. scan_options drives getopt and sets the
 * flag options directly. It sends -h, -l and -t through size_arg_fault, and -o through
 * place_arg_fault. Both converters rest on expand_size, which reads a decimal number with an
 * optional binary multiplier and a trailing B. The first bad option stops the scan and is reported
 * in option_fault, and any settings already stored are kept.
 */
#include <ctype.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>

#include "options.h"

int expand_size(const char *text, uint64_t *value)
{
	// A letter's index plus one, times ten, is its shift: K shifts by 10, M by 20, up to E by 60.
	static const char multipliers[] = "KMGTPE";
	const char *p = text;
	const char *m;
	bool negative = false;
	uint64_t v = 0;

	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	if (*p == '+' || *p == '-')
		negative = *p++ == '-';
	if (!isdigit(static_cast<unsigned char>(*p)))
		return -1;
	for (; isdigit(static_cast<unsigned char>(*p)); p++) {
		unsigned d = static_cast<unsigned>(*p - '0');

		// Refuses a digit that would carry v past UINT64_MAX, testing before the multiply so that
		// nothing wraps.
		if (v > (UINT64_MAX - d) / 10)
			return -1;
		v = v * 10 + d;
	}
	if (*p != '\0' && (m = strchr(multipliers, toupper(static_cast<unsigned char>(*p)))) != nullptr) {
		// For "4k": m is at index 0, shift is 10, and v becomes 4096.
		unsigned shift = 10 * static_cast<unsigned>(m - multipliers + 1);

		if (v > (UINT64_MAX >> shift))
			return -1;
		v <<= shift;
		p++;
	}
	if (*p == 'B' || *p == 'b')
		p++;
	// A minus sign passes only for zero, so "-0" yields 0 and "-1" fails.
	if (*p != '\0' || (negative && v != 0))
		return -1;
	*value = v;
	return 0;
}

const char *size_arg_fault(const char *text, uint32_t *size)
{
	uint64_t v;

	if (expand_size(text, &v) != 0)
		return "invalid number";
	// Both tests see the full 64-bit value, so nothing above 32 bits is cut down into range.
	if ((v & (v - 1)) != 0)
		return "not a power of two";
	if (v < 1 || v > 4294967295u)
		return "out of range";
	*size = static_cast<uint32_t>(v);
	return nullptr;
}

const char *place_arg_fault(const char *text, uint64_t *place)
{
	uint64_t v;

	if (expand_size(text, &v) != 0)
		return "invalid number";
	// beyond the largest file position, no byte can be read
	if (v > static_cast<uint64_t>(INT64_MAX))
		return "out of range";
	*place = v;
	return nullptr;
}

bool scan_options(int argc, char *argv[], run_settings &s, option_fault &fault)
{
	int ch;

	while ((ch = getopt(argc, argv, option_string)) != -1) {
		uint32_t *size = nullptr;
		switch (ch) {
		case 'h':
			size = &s.maxsize;
			break;
		case 'l':
			size = &s.minsize;
			break;
		case 'o': {
			uint64_t place = 0;
			if ((fault.why = place_arg_fault(optarg, &place)) != nullptr) {
				fault.letter = 'o';
				return false;
			}
			s.place = place;
			break;
		}
		case 'r':
			s.do_read = 1;
			break;
		case 's':
			s.sync_io = 1;
			break;
		case 't':
			size = &s.total;
			break;
		case 'w':
			s.do_write = 1;
			break;
		default:
			// getopt has already refused this option, so why is nullptr and letter is what getopt
			// saw.
			fault = {static_cast<char>(optopt), nullptr};
			return false;
		}
		// a faulty value ends the scan at once, though a later occurrence would be valid
		if (size != nullptr && (fault.why = size_arg_fault(optarg, size)) != nullptr) {
			fault.letter = static_cast<char>(ch);
			return false;
		}
	}
	return true;
}
