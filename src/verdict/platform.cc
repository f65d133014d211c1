// What sekto-verdict needs of the platform on Linux and FreeBSD alike: its
// option string, the pseudo-terminal that shows sekto's progress, the
// directory its own program lies in, and the disks as each system lists them.
#include <sys/ioctl.h>

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
const char verdict_option_string[] = "+P:ab:d:g:jk:n:px";
#else
const char verdict_option_string[] = "P:ab:d:g:jk:n:px";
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

size_t terminal_rows(int fd)
{
	struct winsize ws;

	if (!isatty(fd))
		return 0;
	return ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 ? ws.ws_row : 24;
}

// The digits of s from i on, without their leading zeros; i is left past them.
static std::string number_at(const std::string &s, size_t &i)
{
	size_t end = i;

	while (end < s.size() && isdigit(static_cast<unsigned char>(s[end])))
		end++;
	std::string digits = s.substr(i, end - i);
	i = end;
	digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
	return digits;
}

// The letters of s from i on; i is left past them.
static std::string letters_at(const std::string &s, size_t &i)
{
	size_t end = i;

	while (end < s.size() && !isdigit(static_cast<unsigned char>(s[end])))
		end++;
	std::string run = s.substr(i, end - i);
	i = end;
	return run;
}

// Whether the letters x come before y: as the kernel names the disks of one kind, the shorter first past
// what they share (sdz before sdaa); disks of different kinds by their names.
static bool letters_less(const std::string &x, const std::string &y)
{
	size_t common = 0;

	while (common < x.size() && common < y.size() && x[common] == y[common])
		common++;
	if (common > 0 && x.size() != y.size())
		return x.size() < y.size();
	return x < y;
}

bool natural_less(const std::string &a, const std::string &b)
{
	size_t i = 0, j = 0;

	while (i < a.size() && j < b.size()) {
		bool digits = isdigit(static_cast<unsigned char>(a[i])) != 0 && isdigit(static_cast<unsigned char>(b[j])) != 0;
		// the longer number is the larger, once leading zeros are gone
		std::string x = digits ? number_at(a, i) : letters_at(a, i), y = digits ? number_at(b, j) : letters_at(b, j);
		if (x == y)
			continue;
		if (digits)
			return x.size() != y.size() ? x.size() < y.size() : x < y;
		return letters_less(x, y);
	}
	// the one that ends first, where all before was alike
	return i == a.size() && j < b.size();
}

// Whether a device that sysfs lists lies on other devices or lives in RAM: a mapping, an array, a RAM disk.
static bool lies_on_others(const std::string &name)
{
	static const char *const prefixes[] = {"dm-", "md", "ram", "zram"};

	for (const char *p : prefixes)
		if (name.compare(0, strlen(p), p) == 0)
			return true;
	return false;
}

int sysfs_disks(const std::string &block_dir, std::vector<std::string> &disks)
{
	DIR *d = opendir(block_dir.c_str());
	std::vector<std::string> names;

	disks.clear();
	if (d == nullptr)
		return -1;
	while (const struct dirent *e = readdir(d)) {
		std::string name = e->d_name, dir = block_dir;
		dir.append("/").append(name);
		// a size of 0 is a drive without media, or a loop device with nothing attached
		if (name[0] == '.' || lies_on_others(name) || sysfs_value(dir, "size").value_or(0) == 0)
			continue;
		names.push_back(name);
	}
	closedir(d);
	std::sort(names.begin(), names.end(), natural_less);
	for (const std::string &n : names)
		disks.push_back("/dev/" + n);
	return 0;
}

std::vector<std::string> kern_disks(const std::string &value)
{
	std::istringstream words(value);
	std::vector<std::string> names, disks;
	std::string w;

	while (words >> w)
		names.push_back(w);
	std::sort(names.begin(), names.end(), natural_less);
	for (const std::string &n : names)
		disks.push_back("/dev/" + n);
	return disks;
}
