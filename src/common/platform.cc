// What the option scan needs of the platform's getopt.
#include <unistd.h>

#include "options.h"

#ifdef __GLIBC__
// glibc's getopt reorders the arguments unless the string starts with "+";
// without it "sekto file -w" would be taken as -w on file.
const char option_string[] = "+h:l:o:rst:w";
#else
const char option_string[] = "h:l:o:rst:w";
#endif

void reset_getopt()
{
#ifdef __GLIBC__
	optind = 0;
#else
	optreset = 1;
	optind = 1;
#endif
}
