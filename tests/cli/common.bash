# Shared set-up of the black-box tests. SEKTO, VERDICT, PTYRUN and INJECT name
# the built programs, the pseudo-terminal runner and the fault-injection library.

bats_require_minimum_version 1.5.0

HEADER=$'   count    size  offset    step        msec     tps    kBps\n'
USAGE=$'usage: sekto [-rsw] [-l minsize] [-h maxsize] [-t total] device\n'

load leftovers

# The set-up that every test shares; a suite with a setup of its own calls it.
common_setup() {
	: "${SEKTO:?SEKTO must name the built binary}"
	# Run through a link called sekto, so that getopt and err both print that name.
	mkdir -p "$BATS_TEST_TMPDIR/bin"
	ln -sf "$SEKTO" "$BATS_TEST_TMPDIR/bin/sekto"
	[ -z "${VERDICT:-}" ] || ln -sf "$VERDICT" "$BATS_TEST_TMPDIR/bin/sekto-verdict"
	PATH="$BATS_TEST_TMPDIR/bin:$PATH"
	OUT="$BATS_TEST_TMPDIR/stdout"
	ERR="$BATS_TEST_TMPDIR/stderr"
	T="$BATS_TEST_TMPDIR"
	# The test's directory in RAM, for images and for what other users must
	# reach (bats's own is closed to them): in the suite's own under suite.sh,
	# else named by the run, so that another run has its own.
	if [ -n "${SEKTO_TEST_SHM:-}" ]; then
		SHM_DIR=$SEKTO_TEST_SHM/$BATS_TEST_NUMBER
	else
		SHM_DIR=/dev/shm/sekto-test-${BATS_RUN_TMPDIR##*/}-$BATS_TEST_NUMBER
	fi
	mkdir -p "$SHM_DIR"
	chmod 755 "$SHM_DIR"
	# RAM images are named $SHM-NAME
	SHM=$SHM_DIR/img
	# every process that the test starts carries this mark, and goes with the test
	export SEKTO_TEST_CASE="$T"
	LOOPS=()
	MNT=
}

setup() {
	common_setup
}

# Detaches the loop devices named in LOOPS, in that order (those on top first),
# with the partitions that partx listed on them, which the kernel would keep.
detach_loops() {
	local l
	for l in "${LOOPS[@]}"; do
		partx -d "$l" 2>/dev/null || true
		losetup -d "$l" 2>/dev/null || true
	done
	LOOPS=()
}

# Removes everything that the test made: its processes, mounts, loop devices
# (those named in LOOPS, and any other over its files), and its RAM directory.
cleanup_test() {
	[ -z "${MNT:-}" ] || umount "$MNT" 2>/dev/null || true
	detach_loops
	MNT=
	[ -z "${SEKTO_TEST_CASE:-}" ] || remove_leftovers "SEKTO_TEST_CASE=$SEKTO_TEST_CASE" "$T" "$SHM_DIR"
	[ -z "${SHM_DIR:-}" ] || rm -rf "$SHM_DIR"
}

teardown() {
	cleanup_test
}

# Makes a directory that other users can reach, removed with the test; prints its path.
open_dir() {
	local dir
	dir=$(mktemp -d "$SHM_DIR/$1.XXXXXX") || return 1
	chmod 755 "$dir"
	echo "$dir"
}

# Runs sekto with standard output and standard error in files; sets status.
sk() {
	status=0
	sekto "$@" >"$OUT" 2>"$ERR" </dev/null || status=$?
}

# Runs sekto-verdict with standard output and standard error in files; sets status.
sv() {
	status=0
	sekto-verdict "$@" >"$OUT" 2>"$ERR" </dev/null || status=$?
}

# Runs sekto under the preload library, with the given variables set.
inject() {
	local vars=()
	while [ "$#" -gt 0 ] && [[ "$1" == *=* ]]; do
		vars+=("$1")
		shift
	done
	status=0
	env "${vars[@]}" LD_PRELOAD="$INJECT" sekto "$@" >"$OUT" 2>"$ERR" </dev/null || status=$?
}

# Compares a file with the exact bytes given, and shows the difference.
expect_bytes() {
	printf '%s' "$2" >"$T/.expected"
	if ! cmp -s "$T/.expected" "$1"; then
		echo "$1 is not as expected; wanted, then got:"
		od -c "$T/.expected" | head -40
		od -c "$1" | head -40
		return 1
	fi
}

expect_out() { expect_bytes "$OUT" "$1"; }
expect_err() { expect_bytes "$ERR" "$1"; }

expect_status() {
	if [ "$status" -ne "$1" ]; then
		echo "status $status, wanted $1; stderr:"
		cat "$ERR"
		return 1
	fi
}

# The table with each row's results checked and replaced by "~": the first
# four columns must be exact, the three results right-aligned numbers in
# fields of 10, 8 and 8 characters.
skeleton() {
	awk 'NR == 1 || $0 == "" { print; next }
	{
		suf = substr($0, 35)
		if (length($0) == 60 && substr(suf, 1, 10) ~ /^ *[0-9]+$/ &&
		    substr(suf, 11, 8) ~ /^ *[0-9]+$/ && substr(suf, 19, 8) ~ /^ *[0-9]+$/)
			print substr($0, 1, 34) "~"
		else
			print "MALFORMED: " $0
	}' "$1"
}

expect_skeleton() {
	skeleton "$OUT" >"$T/got-skeleton"
	printf '%s' "$1" >"$T/want-skeleton"
	diff -u "$T/want-skeleton" "$T/got-skeleton"
}

# The row prefix of a run of count transfers of size bytes from offset, step 4 x size.
prefix() {
	printf '%8u%8u%8u%8u  ' "$1" "$2" "$3" $(($2 * 4))
}

# The expected skeleton of a sweep, row by row from "count size offset" triples;
# an empty argument stands for the empty line before a group.
sweep_skeleton() {
	local r
	printf '%s' "$HEADER"
	for r in "$@"; do
		if [ -z "$r" ]; then
			echo
		else
			printf '%s~\n' "$(prefix $r)"
		fi
	done
}

# Skips, under the sanitizers, a test that runs the same code many times for
# the odds of a busy machine: the plain build runs it, and again proves
# nothing new.
repeats_for_the_odds() {
	[ -z "${SEKTO_SANITIZED:-}" ] || skip "it repeats runs for the odds, not for new code: the plain build runs it"
}

need_root() {
	[ "$(id -u)" -eq 0 ] || skip "needs root: $1"
}

# A RAM-backed loop device of the given size and sector size; prints its
# path. It goes with the test, as every loop device over the test's files does.
make_loop() {
	local img="$SHM-$RANDOM.img" dev
	truncate -s "$1" "$img"
	dev=$(losetup -f --show --sector-size "$2" "$img") || return 1
	echo "$dev"
}

# The completed reads of a block device.
reads_of() {
	awk '{ print $1 }' "/sys/block/${1#/dev/}/stat"
}

has_bytes() { [ -e "$1" ] && [ "$(wc -c <"$1")" -ge "$2" ]; }

# Waits for a file to hold at least n bytes.
wait_for_bytes() {
	wait_until has_bytes "$1" "$2"
}

# A byte count in sekto's size syntax, as the text gives places and totals: 5120 MiB is "5g".
size_word() {
	local b=$1 units=(k m g t) u=-1
	while [ "$b" -ne 0 ] && [ $((b % 1024)) -eq 0 ] && [ "$u" -lt 3 ]; do
		b=$((b / 1024))
		u=$((u + 1))
	done
	[ "$u" -lt 0 ] && echo "$b" || echo "$b${units[u]}"
}
