// Writing sekto-verdict's own files, so that a reader never sees half of one.
#ifndef SEKTO_VERDICT_FILES_H
#define SEKTO_VERDICT_FILES_H

#include <cstddef>
#include <string>

// Puts text at path through a new file beside it, flushed and renamed over path; exits with 73 or 74 when it cannot.
void write_file(const char *path, const std::string &text);

// Makes the directory dir that keeps tables, or takes it as it is, but never a link that another user made,
// which would lead the tables wherever they chose; exits with 73 where it cannot.
void make_keep_dir(const char *dir);

// Writes the n bytes at p to fd through interruptions by signals; false with errno where fd takes no more.
bool write_all(int fd, const char *p, size_t n);

#endif
