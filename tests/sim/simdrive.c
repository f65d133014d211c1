/*
 * A simulated drive for the verdict tests: a FUSE file system that holds one
 * memory-backed file, "disk", opened with direct I/O so that every request
 * arrives with the offset and size that the kernel asked for. The physical
 * sector size is known, and so is what each request costs, by one of two models:
 *
 *   sectors  (the default) each request costs --cost for every physical sector
 *            it touches, and a write that covers a sector only in part also pays
 *            a read of it (read-modify-write); reads and writes both show the
 *            physical sector.
 *   hdd      a 512e hard disk: each request costs --request, plus --cost for
 *            every physical sector's worth of bytes it moves, wherever they lie,
 *            as a head reads the second sector of a track in passing; a write
 *            pays --rmw more for each physical sector that it covers only in
 *            part, the revolution that the drive spends reading it first. Reads
 *            show nothing; writes and write-backs show the physical sector.
 *
 *   simdrive MOUNTPOINT [-o ...] --size=BYTES --physical=BYTES [--model=hdd]
 *            [--cost=USEC] [--request=USEC] [--rmw=USEC] [--log=FILE]
 *            [--log-requests=N] [--disturb=SIZE:OFFSET:PASSES] [--held=SIZE:OFFSET:PASSES,...]
 *            [--write-cache=BYTES] [--read-cache=BYTES] [--read-ahead=BYTES] [--share-cpus]
 *            [--hit=USEC]
 *
 * --write-cache gives the drive a volatile write cache of BYTES: a write costs
 * --hit (10 us) and leaves its cost on the medium pending, paid in full when
 * the cache would hold more than BYTES and at every flush (fsync). A write
 * that the kernel sends with FUA or with a cache flush after it, as it does
 * for O_SYNC on a loop device, arrives here as the write and an fsync, so it
 * pays its full cost before it completes.
 *
 * --read-cache gives it a cache of BYTES of the physical sectors last read,
 * the oldest dropped first: a read of sectors that it holds all of costs --hit.
 * --read-ahead has a read that misses the cache take the sectors of the BYTES
 * after it into the cache as well, at no cost, as a hard disk reads on past a
 * miss while the head is there: the reads that follow find them there, and
 * run as fast whether they start on a physical sector or off it.
 *
 * --disturb charges the row of SIZE-byte requests from byte OFFSET, four
 * sizes apart (or from OFFSET past any multiple of 4 x SIZE, as sekto -o
 * places it), four times its cost in the first PASSES passes that reach it,
 * as other work on a machine slows a row in some passes and not in others.
 * Four times stands out of the noise that a busy machine makes.
 *
 * --held serves such rows, up to HELD_MAX, at the cost of a read cache's hit
 * (--hit) in the first PASSES passes that reach each, as a read cache does
 * that still holds the bytes that an earlier run read where a pass reads now.
 *
 * The cost is spent spinning, not sleeping: a sleep's wake-up beside a busy
 * CPU would cost more than the sector itself and vary far more. With
 * --share-cpus it is spent asleep until WAKE_MARGIN before its end, then
 * spinning, so that drives that run side by side, as -a runs them, leave the
 * CPUs to one another for all but the spin: four that spun their whole cost on
 * two CPUs would slow each other by more than any penalty.
 */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>

/* A drive up to this size has all its memory touched before it is mounted. */
#define PREFAULT_MAX (256ul << 20)

/* A cost left at this is the model's own. */
#define UNSET (~0ul)

static struct {
	unsigned long size;
	unsigned long physical;
	char *model;
	unsigned long cost;
	unsigned long request;
	unsigned long rmw;
	char *log;
	unsigned long log_requests;
	char *disturb;
	char *held;
	unsigned long write_cache;
	unsigned long read_cache;
	unsigned long read_ahead;
	unsigned long hit;
	int share_cpus;  /* costs are slept but for their end */
} cfg = {64ul << 20, 4096, NULL, UNSET, UNSET, UNSET, NULL, 32, NULL, NULL, 0, 0, 0, 10, 0};

static int hdd;

/* a row treated apart in its first passes: its requests' size, its first byte, the passes so treated,
 * the passes of it seen so far, and the byte of its last read (none yet: ~0) */
struct marked_row {
	unsigned long size, offset, passes, seen, last;
};

/* the most rows that --held serves from the cache */
#define HELD_MAX 4

/* the row that --disturb slows, and those that --held serves from the cache */
static struct marked_row disturbed = {0, 0, 0, 0, ~0ul}, held_rows[HELD_MAX];
static int held_count;

/* the cost that the write cache holds, not yet paid on the medium, and the bytes of it */
static unsigned long pending_usec, pending_bytes;

/* the read cache: which physical sectors it holds, and their numbers oldest first in a ring */
static unsigned char *held;
static unsigned long *ring, ring_size, ring_next, ring_used;

static unsigned char *data;
static FILE *logf;
static unsigned long logged;

#define OPT(t, p) {t, offsetof(__typeof__(cfg), p), 0}
static const struct fuse_opt options[] = {
	OPT("--size=%lu", size),
	OPT("--physical=%lu", physical),
	OPT("--model=%s", model),
	OPT("--cost=%lu", cost),
	OPT("--request=%lu", request),
	OPT("--rmw=%lu", rmw),
	OPT("--log=%s", log),
	OPT("--log-requests=%lu", log_requests),
	OPT("--disturb=%s", disturb),
	OPT("--held=%s", held),
	OPT("--write-cache=%lu", write_cache),
	OPT("--read-cache=%lu", read_cache),
	OPT("--read-ahead=%lu", read_ahead),
	OPT("--hit=%lu", hit),
	{"--share-cpus", offsetof(__typeof__(cfg), share_cpus), 1},
	FUSE_OPT_END,
};

/* The time before the end of a cost at which the drive wakes to spin the rest, in microseconds: on a
 * virtual machine of two CPUs beside other work, nine wake-ups in ten came within 25 us of their time. */
#define WAKE_MARGIN 100

static struct timespec at_ns(long ns)
{
	struct timespec t;

	t.tv_sec = ns / 1000000000L;
	t.tv_nsec = ns % 1000000000L;
	return t;
}

/* Spends usec of the drive's time. */
static void spin(unsigned long usec)
{
	struct timespec now, wake;
	long end;

	clock_gettime(CLOCK_MONOTONIC, &now);
	end = now.tv_sec * 1000000000L + now.tv_nsec + (long)usec * 1000L;
	if (cfg.share_cpus && usec > WAKE_MARGIN) {
		wake = at_ns(end - WAKE_MARGIN * 1000L);
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, NULL) == EINTR)
			;
	}
	do
		clock_gettime(CLOCK_MONOTONIC, &now);
	while (now.tv_sec * 1000000000L + now.tv_nsec < end);
}

/*
 * Whether a request of len bytes at off belongs to one of the first passes of
 * the row m. A read that does not follow the row's last one begins another pass
 * of it, wherever the pass's place is (sekto -o puts places on multiples of
 * 1 MiB); a write-back follows each read there.
 */
static int in_marked_pass(struct marked_row *m, size_t len, off_t off, int writing)
{
	if (m->size == 0 || len != m->size || (unsigned long)off < m->offset ||
	    ((unsigned long)off - m->offset) % (4 * m->size) != 0)
		return 0;
	if (!writing && (unsigned long)off != m->last + 4 * m->size)
		m->seen++;
	if (!writing)
		m->last = (unsigned long)off;
	return m->seen <= m->passes;
}

/* What a request of len bytes at off costs the simulated drive's medium, in microseconds. */
static unsigned long charge(const char *what, size_t len, off_t off, int writing)
{
	unsigned long p = cfg.physical;
	unsigned long first = (unsigned long)off / p;
	unsigned long last = ((unsigned long)off + len - 1) / p;
	unsigned long partial = 0, usec;

	/* the sectors that a write covers in part, which the drive reads first */
	if (writing) {
		if ((unsigned long)off % p != 0 || (first == last && len < p))
			partial++;
		if (last != first && ((unsigned long)off + len) % p != 0)
			partial++;
	}
	usec = cfg.request + cfg.rmw * partial + (hdd ? cfg.cost * len / p : cfg.cost * (last - first + 1));
	if (logf != NULL && (cfg.log_requests == 0 || logged < cfg.log_requests)) {
		fprintf(logf, "%s %zu %lld\n", what, len, (long long)off);
		fflush(logf);
		logged++;
	}
	if (in_marked_pass(&disturbed, len, off, writing))
		usec *= 4;
	return usec;
}

/* Pays on the medium what the write cache holds. */
static void flush_cache(void)
{
	spin(pending_usec);
	pending_usec = pending_bytes = 0;
}

/* Whether the read cache holds every physical sector of a request; if not, it takes them in, and
 * those of the --read-ahead bytes after it. */
static int read_hit(size_t len, off_t off)
{
	unsigned long first = (unsigned long)off / cfg.physical;
	unsigned long last = ((unsigned long)off + len - 1) / cfg.physical, s;
	unsigned long ahead = ((unsigned long)off + len + cfg.read_ahead - 1) / cfg.physical;
	int all = 1;

	for (s = first; s <= last; s++)
		all = all && held[s];
	if (all)
		return 1;
	if (ahead > (cfg.size - 1) / cfg.physical)
		ahead = (cfg.size - 1) / cfg.physical;
	for (s = first; s <= ahead; s++) {
		if (held[s])
			continue;
		if (ring_used == ring_size)
			held[ring[ring_next]] = 0;
		else
			ring_used++;
		ring[ring_next] = s;
		ring_next = (ring_next + 1) % ring_size;
		held[s] = 1;
	}
	return 0;
}

/* Fills in the costs that were not given with the model's own; -1 for an unknown model. */
static int choose_model(void)
{
	hdd = cfg.model != NULL && strcmp(cfg.model, "hdd") == 0;
	if (cfg.model != NULL && !hdd && strcmp(cfg.model, "sectors") != 0)
		return -1;
	/*
	 * A hard disk's 10 ms or so a request and 8 ms a revolution, scaled
	 * down so that a sweep takes seconds: a 4096-byte write-back off the
	 * boundary still pays two revolutions and runs at half speed.
	 */
	if (cfg.cost == UNSET)
		cfg.cost = hdd ? 20 : 100;
	if (cfg.request == UNSET)
		cfg.request = hdd ? 1000 : 0;
	/* without a revolution to wait for, a sector covered in part costs one more read of it */
	if (cfg.rmw == UNSET)
		cfg.rmw = hdd ? 1000 : cfg.cost;
	return 0;
}

static int sim_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
	(void)fi;
	memset(st, 0, sizeof *st);
	if (strcmp(path, "/") == 0) {
		st->st_mode = S_IFDIR | 0755;
		st->st_nlink = 2;
	} else if (strcmp(path, "/disk") == 0) {
		st->st_mode = S_IFREG | 0600;
		st->st_nlink = 1;
		st->st_size = (off_t)cfg.size;
	} else {
		return -ENOENT;
	}
	return 0;
}

static int sim_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t off,
    struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
	(void)off;
	(void)fi;
	(void)flags;
	if (strcmp(path, "/") != 0)
		return -ENOENT;
	fill(buf, ".", NULL, 0, 0);
	fill(buf, "..", NULL, 0, 0);
	fill(buf, "disk", NULL, 0, 0);
	return 0;
}

static int sim_open(const char *path, struct fuse_file_info *fi)
{
	if (strcmp(path, "/disk") != 0)
		return -ENOENT;
	fi->direct_io = 1;
	return 0;
}

static size_t clamp(size_t len, off_t off)
{
	if (off < 0 || (unsigned long)off >= cfg.size)
		return 0;
	return len < cfg.size - (unsigned long)off ? len : cfg.size - (unsigned long)off;
}

static int sim_read(const char *path, char *buf, size_t len, off_t off, struct fuse_file_info *fi)
{
	(void)path;
	(void)fi;
	len = clamp(len, off);
	if (len == 0)
		return 0;
	unsigned long usec = charge("read", len, off, 0);
	int hit = ring_size > 0 && read_hit(len, off);
	for (int i = 0; i < held_count; i++)
		hit |= in_marked_pass(&held_rows[i], len, off, 0);
	spin(hit ? cfg.hit : usec);
	memcpy(buf, data + off, len);
	return (int)len;
}

static int sim_write(const char *path, const char *buf, size_t len, off_t off,
    struct fuse_file_info *fi)
{
	(void)path;
	(void)fi;
	len = clamp(len, off);
	if (len == 0)
		return -ENOSPC;
	unsigned long usec = charge("write", len, off, 1);
	if (cfg.write_cache == 0) {
		spin(usec);
	} else {
		/* a write that the cache cannot take waits until it has written out what it holds */
		if (pending_bytes + len > cfg.write_cache)
			flush_cache();
		pending_usec += usec;
		pending_bytes += len;
		spin(cfg.hit);
	}
	memcpy(data + off, buf, len);
	return (int)len;
}

static int sim_fsync(const char *path, int datasync, struct fuse_file_info *fi)
{
	(void)path;
	(void)datasync;
	(void)fi;
	flush_cache();
	return 0;
}

static const struct fuse_operations operations = {
	.getattr = sim_getattr,
	.readdir = sim_readdir,
	.open = sim_open,
	.read = sim_read,
	.write = sim_write,
	.fsync = sim_fsync,
};

/* Reads the row that option opt gives as SIZE:OFFSET:PASSES into m, where given; -1 where it is not one. */
static int mark_row(const char *opt, const char *arg, struct marked_row *m)
{
	if (arg == NULL)
		return 0;
	if (sscanf(arg, "%lu:%lu:%lu", &m->size, &m->offset, &m->passes) != 3 || m->size == 0) {
		fprintf(stderr, "simdrive: %s takes SIZE:OFFSET:PASSES\n", opt);
		return -1;
	}
	return 0;
}

/* Reads the rows that --held gives, separated by commas; -1 where they are not such rows. */
static int mark_held(char *arg)
{
	char *save = NULL;

	if (arg == NULL)
		return 0;
	for (char *row = strtok_r(arg, ",", &save); row != NULL; row = strtok_r(NULL, ",", &save)) {
		if (held_count == HELD_MAX) {
			fprintf(stderr, "simdrive: --held takes at most %d rows\n", HELD_MAX);
			return -1;
		}
		held_rows[held_count].last = ~0ul;
		if (mark_row("--held", row, &held_rows[held_count++]) == -1)
			return -1;
	}
	return 0;
}

int main(int argc, char *argv[])
{
	struct fuse_args args = FUSE_ARGS_INIT(argc, argv);

	/* a sleep ends when asked, rather than up to the 50 us later that the default slack allows */
	prctl(PR_SET_TIMERSLACK, 1UL);
	if (fuse_opt_parse(&args, &cfg, options, NULL) == -1)
		return 1;
	if (cfg.physical == 0 || cfg.size == 0) {
		fprintf(stderr, "simdrive: --size and --physical must not be 0\n");
		return 1;
	}
	if (choose_model() == -1) {
		fprintf(stderr, "simdrive: --model: %s is neither sectors nor hdd\n", cfg.model);
		return 1;
	}
	if (mark_row("--disturb", cfg.disturb, &disturbed) == -1 || mark_held(cfg.held) == -1)
		return 1;
	/* what is read ahead goes into the read cache, beside the sectors of the read that missed */
	if (cfg.read_ahead > 0 && cfg.read_cache < cfg.read_ahead + cfg.physical) {
		fprintf(stderr, "simdrive: --read-ahead needs a --read-cache at least a physical sector larger, to read into\n");
		return 1;
	}
	/* the read cache holds whole physical sectors: at least one */
	if (cfg.read_cache > 0) {
		ring_size = cfg.read_cache / cfg.physical > 0 ? cfg.read_cache / cfg.physical : 1;
		held = calloc(cfg.size / cfg.physical + 1, 1);
		ring = calloc(ring_size, sizeof *ring);
		if (held == NULL || ring == NULL) {
			perror("simdrive");
			return 1;
		}
	}
	/*
	 * A drive of gigabytes holds only the pages that were written: one that
	 * was never written reads as the zero page. A small one has every page
	 * touched now, so that no first write pays for a page fault.
	 */
	data = mmap(NULL, cfg.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (data == MAP_FAILED) {
		perror("simdrive");
		return 1;
	}
	if (cfg.size <= PREFAULT_MAX)
		memset(data, 0, cfg.size);
	if (cfg.log != NULL && (logf = fopen(cfg.log, "w")) == NULL) {
		perror(cfg.log);
		return 1;
	}
	return fuse_main(args.argc, args.argv, &operations, NULL);
}
