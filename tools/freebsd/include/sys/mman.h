/*
 * What the sources use of FreeBSD's <sys/mman.h>: mmap(2), munmap(2) and
 * getpagesizes(3) as their manual pages declare them, and the names of the
 * flags with FreeBSD's values (sys/sys/mman.h), MAP_ALIGNED_SUPER among them.
 */
#ifndef CHECK_FREEBSD_SYS_MMAN_H
#define CHECK_FREEBSD_SYS_MMAN_H
#include <sys/cdefs.h>
#include <sys/types.h>

#define PROT_READ 0x01
#define PROT_WRITE 0x02
#define MAP_SHARED 0x0001
#define MAP_PRIVATE 0x0002
#define MAP_ANON 0x1000
#define MAP_ANONYMOUS MAP_ANON
#define MAP_ALIGNMENT_SHIFT 24
#define MAP_ALIGNED(n) ((n) << MAP_ALIGNMENT_SHIFT)
#define MAP_ALIGNED_SUPER MAP_ALIGNED(1)
#define MAP_FAILED ((void *)-1)

__BEGIN_DECLS
void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int munmap(void *addr, size_t len);
int getpagesizes(size_t pagesize[], int nelem);
__END_DECLS
#endif
