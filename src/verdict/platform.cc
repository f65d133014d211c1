// What sekto-verdict needs of the platform on Linux and FreeBSD alike: its
// option string, the pseudo-terminal that shows sekto's progress, and the
// directory its own program lies in.
#include <sys/ioctl.h>

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#ifdef __linux__
#include <pty.h>
#endif
#ifdef __FreeBSD__
#include <libutil.h>
#endif

#include "platform.h"
#include "platform_internal.h"

#ifdef __GLIBC__
// glibc's getopt would take options after the first file name for options.
const char verdict_option_string[] = "+b:d:g:jk:n:px";
#else
const char verdict_option_string[] = "b:d:g:jk:n:px";
#endif

int fail_closing(int fd)
{
	int saved = errno;

	close(fd);
	errno = saved;
	return -1;
}

std::string directory_of(const std::string &path)
{
	size_t slash = path.rfind('/');

	return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

std::string program_directory(const char *argv0)
{
	std::string dir = own_program_directory();
	char path[PATH_MAX];

	if (dir.empty() && strchr(argv0, '/') != nullptr && realpath(argv0, path) != nullptr)
		dir = directory_of(path);
	return dir;
}

int open_raw_pty(int *master, int *slave)
{
	struct termios t;

	if (openpty(master, slave, nullptr, nullptr, nullptr) == -1)
		return -1;
	// Raw, so that the table arrives byte for byte, without carriage returns.
	if (tcgetattr(*slave, &t) == 0) {
		cfmakeraw(&t);
		tcsetattr(*slave, TCSANOW, &t);
	}
	return 0;
}

size_t terminal_width(int fd)
{
	struct winsize ws;

	if (!isatty(fd))
		return 0;
	return ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}
