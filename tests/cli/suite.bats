#!/usr/bin/env bats
# suite.sh, which every suite runs under: whatever a suite leaves, a process,
# a loop device, a mount or a file, fails it by name and is removed; and a
# suite stopped by SIGTERM, or by the end of the ctest above it, leaves
# nothing either.

load common

LEAVES="$BATS_TEST_DIRNAME/fixtures/leaves.bats"

# Fails, naming it, on each thing listed in $T/made that is still there.
expect_all_gone() {
	local kind what
	while read -r kind what; do
		case $kind in
		pid) gone "$what" || { echo "process $what is left"; return 1; } ;;
		loop) [ ! -e "/sys/block/${what#/dev/}/loop/backing_file" ] || { echo "$what is left"; return 1; } ;;
		mount) ! grep -q " $what " /proc/mounts || { echo "$what is mounted"; return 1; } ;;
		file) [ ! -e "$what" ] || { echo "$what is left"; return 1; } ;;
		esac
	done <"$T/made"
}

ready() { grep -qx ready "$T/made" 2>/dev/null; }
# Succeeds when process $1 has ended: a zombie has, and waits only for init to reap it.
gone() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c 1)" = Z ]; }

@test "a suite that leaves things behind fails, naming each, and they are gone" {
	need_root "the fixture makes a loop device and a mount"
	status=0
	MADE="$T/made" bash "$BATS_TEST_DIRNAME/suite.sh" bats "$LEAVES" >"$OUT" 2>"$ERR" || status=$?
	expect_status 1
	local loop pid
	loop=$(awk '$1 == "loop" { print $2 }' "$T/made")
	pid=$(awk '$1 == "pid" { print $2 }' "$T/made")
	grep -qx 'leaves.bats left behind:' "$OUT" || { cat "$OUT"; false; }
	grep -q "^process $pid sleep 100000 $" "$OUT"
	grep -q "^loop $loop /dev/shm/.*sekto-test\.[^/]*/leaf\.img$" "$OUT"
	grep -q '^mount /tmp/.*sekto-test\.[^/]*/leaf-mnt$' "$OUT"
	grep -q '^file /tmp/.*sekto-test\.[^/]*/leaf$' "$OUT"
	grep -q '^file /dev/shm/.*sekto-test\.[^/]*/leaf\.img$' "$OUT"
	expect_all_gone
}

@test "a suite stopped in mid-test, by SIGTERM, by the end of the process that started it or by its time limit, leaves nothing" {
	need_root "the fixture makes a loop device and a mount"
	local runner
	# by SIGTERM to suite.sh itself
	MADE="$T/made" STOP_HERE=1 bash "$BATS_TEST_DIRNAME/suite.sh" bats "$LEAVES" >"$OUT" 2>"$ERR" &
	runner=$!
	wait_until ready
	kill -TERM "$runner"
	status=0
	wait "$runner" || status=$?
	expect_status 143
	expect_all_gone

	# by the end of its parent, as ctest's: setpriv turns that into SIGTERM
	rm "$T/made"
	MADE="$T/made" STOP_HERE=1 RUNNER="$T/runner" timeout 300 bash -c 'setpriv --pdeathsig TERM -- "$@" >"$RUNNER.out" 2>&1 &
		echo $! >"$RUNNER"
		until grep -qx ready "$MADE" 2>/dev/null; do sleep 0.1; done' \
		parent bash "$BATS_TEST_DIRNAME/suite.sh" bats "$LEAVES" || { cat "$T/runner.out"; false; }
	# the parent has ended, and the suite goes by itself
	wait_until gone "$(cat "$T/runner")"
	expect_all_gone

	# by its time limit, which fails it
	rm "$T/made"
	status=0
	MADE="$T/made" STOP_HERE=1 SEKTO_SUITE_LIMIT=30 bash "$BATS_TEST_DIRNAME/suite.sh" bats "$LEAVES" >"$OUT" 2>"$ERR" ||
		status=$?
	expect_status 124
	grep -qx 'leaves.bats was stopped after 30 s' "$OUT"
	grep -qx ready "$T/made"
	expect_all_gone
}
