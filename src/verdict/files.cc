// The files that sekto-verdict writes. Run as root, it may write into a
// directory where someone else can put a link at any name that it would open;
// so each file is written to a new one of its own, beside its final name,
// flushed, and renamed into place.
#include <sys/stat.h>

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sysexits.h>
#include <unistd.h>

#include <string>

#include "files.h"

namespace {

// Removes the unfinished file, then exits with status and path's message.
[[noreturn]] void give_up(int status, const std::string &temp, const char *path)
{
	int saved = errno;

	unlink(temp.c_str());
	errno = saved;
	err(status, "%s", path);
}

bool is_stream(mode_t mode)
{
	return S_ISCHR(mode) || S_ISFIFO(mode);
}

// Sends text straight to path where it names a terminal, a pipe or a device
// such as /dev/null, or through a link of our own or of root's, such as
// /dev/stdout, to whatever that link leads to: a file renamed over it would
// put a regular file in its place. A link or a pipe that someone else made
// there is not trusted (no one else can make a device): it is replaced as a
// file would be. False where path is no such stream or trusted link.
bool write_stream(const char *path, const std::string &text)
{
	struct stat st;

	if (lstat(path, &st) == -1)
		return false;
	bool ours = st.st_uid == geteuid(), link = S_ISLNK(st.st_mode), trusted = ours || st.st_uid == 0;
	if (link && (!trusted || stat(path, &st) == -1 || S_ISDIR(st.st_mode)))
		return false;
	if (!link && !S_ISCHR(st.st_mode) && !(S_ISFIFO(st.st_mode) && ours))
		return false;
	// /dev/stdout to a file: a descriptor of its own would write from the file's start, over what stdout writes
	struct stat out;
	if (link && S_ISREG(st.st_mode) && fstat(1, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
		fwrite(text.data(), 1, text.size(), stdout);
		if (fflush(stdout) == EOF)
			err(EX_IOERR, "%s", path);
		return true;
	}
	// a regular file that a trusted link leads to is written over where it stands
	int fd = open(path, O_WRONLY | O_NOCTTY | (link ? 0 : O_NOFOLLOW) | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
	if (fd == -1)
		err(EX_CANTCREAT, "%s", path);
	// what was opened decides, not what the name showed a moment before
	if (fstat(fd, &st) == -1 || !(is_stream(st.st_mode) || (link && S_ISREG(st.st_mode)))) {
		close(fd);
		return false;
	}
	FILE *f = fdopen(fd, "w");
	if (f == nullptr)
		err(EX_CANTCREAT, "%s", path);
	fwrite(text.data(), 1, text.size(), f);
	if (fclose(f) == EOF)
		err(EX_IOERR, "%s", path);
	return true;
}

}  // namespace

void write_file(const char *path, const std::string &text)
{
	std::string temp = std::string(path) + ".XXXXXX";
	sigset_t all, old;

	if (write_stream(path, text))
		return;

	// A signal that ended the program between the creation and the rename
	// would leave the temporary file behind: it waits until the file is in place.
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	// A name no one can foresee, created with O_EXCL: a link planted at it is never opened.
	int fd = mkstemp(&temp[0]);
	if (fd == -1)
		err(EX_CANTCREAT, "%s", path);
	// mkstemp's mode is 0600; the file gets the mode that creating it by its name would give.
	mode_t mask = umask(0);
	umask(mask);
	if (fchmod(fd, 0666 & ~mask) == -1)
		give_up(EX_CANTCREAT, temp, path);
	FILE *f = fdopen(fd, "w");
	if (f == nullptr)
		give_up(EX_CANTCREAT, temp, path);
	// Flushed before the rename, so that a crash cannot leave the final name on a file cut short.
	if (fwrite(text.data(), 1, text.size(), f) != text.size() || fflush(f) == EOF || fsync(fd) == -1) {
		int saved = errno;
		fclose(f);
		errno = saved;
		give_up(EX_IOERR, temp, path);
	}
	if (fclose(f) == EOF)
		give_up(EX_IOERR, temp, path);
	// A link at the final name is replaced, not followed.
	if (rename(temp.c_str(), path) == -1)
		give_up(EX_CANTCREAT, temp, path);
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool write_all(int fd, const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(fd, p, n);
		if (w == -1 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		p += w;
		n -= static_cast<size_t>(w);
	}
	return true;
}

void make_keep_dir(const char *dir)
{
	struct stat st;

	if (mkdir(dir, 0777) == -1 && errno != EEXIST)
		err(EX_CANTCREAT, "%s", dir);
	if (lstat(dir, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0)
		errx(EX_CANTCREAT, "%s: a link that another user made; name the directory itself", dir);
}
