#!/usr/bin/env bash
# Runs one bats suite so that it leaves nothing behind, stopped or not. Its
# tests make their files in a temporary and a RAM directory of the run's own,
# and every process they start carries the run's mark in its environment.
# When the suite ends, or is stopped (SIGTERM, SIGINT or SIGHUP, which is
# what ctest's end becomes under setpriv --pdeathsig), whatever is left is
# found by those marks and removed; a suite that ran to its end and left
# anything fails, naming it.
#
# With SEKTO_SUITE_LIMIT set, a suite still running after that many seconds
# is stopped the same way, and fails: ctest's own time-out kills without a
# word, and what the suite made would stay.
#
#   suite.sh BATS SUITE.bats
set -u

stopped=
for sig in TERM INT HUP; do
	trap "stopped=$sig" "$sig"
done

# Under a suite.sh of its own (as suite.bats runs one), the run lies in that
# run's directories, and its processes carry both marks, so that the outer
# one finds them too.
run=$(mktemp -d "${TMPDIR:-/tmp}/sekto-test.XXXXXX") || exit 70
chmod 755 "$run"
id=${run##*/}
shm=${SEKTO_TEST_SHM:-/dev/shm}/$id
mkdir -m 755 "$shm" || { rmdir "$run"; exit 70; }
mark=SEKTO_TEST_RUN_${id#sekto-test.}
. "$(dirname "$0")/leftovers.bash"

limit=()
[ -z "${SEKTO_SUITE_LIMIT:-}" ] || limit=(timeout --kill-after=10 "$SEKTO_SUITE_LIMIT")
export TMPDIR=$run SEKTO_TEST_SHM=$shm "$mark=1"
"${limit[@]}" "$@" &
bats=$!
status=0
while :; do
	wait "$bats"
	status=$?
	[ -z "$stopped" ] || break
	kill -0 "$bats" 2>/dev/null || break
done
# what is started from here on is not the tests'
export -n "$mark"

timed_out=
if [ "${#limit[@]}" -gt 0 ] && { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; }; then
	timed_out=1
fi
left=
if [ -z "$stopped" ] && [ -z "$timed_out" ]; then
	left=$(leftovers "$mark=1" "$run" "$shm")
else
	# a stopped suite's own teardown may wait on what is being removed
	# under it: it ends at once, and what it would have removed goes here
	LEFTOVERS_SIGNAL=KILL
fi
remove_leftovers "$mark=1" "$run" "$shm"
rm -rf "$run" "$shm"
if [ -n "$stopped" ]; then
	trap - "$stopped"
	kill -"$stopped" $$
fi
if [ -n "$timed_out" ]; then
	echo "${2##*/} was stopped after ${SEKTO_SUITE_LIMIT} s"
	exit 124
fi
if [ -n "$left" ]; then
	echo "${2##*/} left behind:"
	echo "$left"
	exit 1
fi
exit "$status"
