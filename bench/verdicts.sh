#!/bin/sh
# Times run mode's defaults to a settled verdict on simulated drives whose
# answer is known: 300 us a physical sector, flat, 4096, 8192 and 16384-byte
# sectors, a start 3584 past a 4096-byte boundary, zero writes on 4096, and a
# fast drive (40 us), flat and 4096. Each is judged ROUNDS times on a quiet
# machine, then as often beside a process that keeps a core busy. Prints each
# run's seconds, passes and answer, and marks a wrong answer; last, each
# drive's slowest time against the 8 s that a verdict should take at most.
#
# usage: bench/verdicts.sh BUILD   (root, for the loop devices)
set -eu

build=${1:-build}
verdict=$build/sekto-verdict
simdrive=$build/tests/simdrive
rounds=${ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/sekto-verdicts.XXXXXX")
loop=
daemon=
busy=
cleanup() {
	[ -z "$busy" ] || kill "$busy" 2>/dev/null || true
	unmount
	rm -rf "$work"
}
unmount() {
	[ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
	loop=
	if [ -n "$daemon" ]; then
		# the loop device lets go of the file a moment after it is detached
		umount "$work/m" 2>/dev/null || { sleep 1; umount "$work/m" 2>/dev/null; } || umount -l "$work/m"
		wait "$daemon" 2>/dev/null || true
	fi
	daemon=
}
trap cleanup EXIT INT TERM

[ "$(id -u)" -eq 0 ] || { echo "bench: the loop devices need root" >&2; exit 1; }
command -v jq >/dev/null || { echo "bench: jq is not installed (apt-get install jq)" >&2; exit 1; }
if [ ! -x "$verdict" ] || [ ! -x "$simdrive" ]; then
	echo "bench: build first (make), with libfuse3-dev" >&2
	exit 1
fi

now() { date +%s.%N; }
# shellcheck source=bench/sim.sh
. "$(dirname "$0")/sim.sh"

# Mounts a drive of $1-byte physical sectors at $3 us a sector, under a loop
# device that starts $2 bytes in; sets loop.
mount_drive() {
	sim_mount "$work/m" --size=8589934592 --physical="$1" --cost="$3"
	daemon=$sim_pid
	loop=$(losetup -f --show --sector-size 512 -o "$2" "$work/m/disk")
}

# Judges drive $1 ($2-byte sectors, a start $3 bytes in, $4 us a sector,
# sekto options $5) ROUNDS times; the right answer is $6, as
# [verdict, granularity, its bound, misalignment]; $7 names the machine's load. Appends "name seconds" to times.
judge() {
	mount_drive "$2" "$3" "$4"
	round=0
	while [ "$round" -lt "$rounds" ]; do
		start=$(now)
		# shellcheck disable=SC2086
		"$verdict" -j -x -- $5 "$loop" >"$work/out.json" 2>"$work/out.err" || true
		took=$(awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.1f", a - b }')
		got=$(jq -c '[.verdict, .granularity, .granularity_at_least, .misalignment]' "$work/out.json" 2>/dev/null ||
		    echo "no answer: $(tail -n 1 "$work/out.err")")
		mark=""
		[ "$got" = "$6" ] || mark="  WRONG, want $6"
		printf '%-16s %-6s %5s s  %2s passes  %s%s\n' "$1" "$7" "$took" \
		    "$(jq '.passes' "$work/out.json" 2>/dev/null || echo '?')" "$got" "$mark"
		echo "$1 $took" >>"$work/times"
		round=$((round + 1))
	done
	unmount
}

every_drive() {
	judge flat 512 0 300 "" '["none",null,512,0]' "$1"
	judge 4096 4096 0 300 "" '["hidden",4096,4096,0]' "$1"
	judge 8192 8192 0 300 "" '["hidden",8192,8192,0]' "$1"
	judge 16384 16384 0 300 "" '["hidden",16384,16384,0]' "$1"
	judge 3584-past-4096 4096 3584 300 "" '["misaligned",4096,4096,3584]' "$1"
	judge zero-writes 4096 0 300 "-w" '["hidden",4096,4096,0]' "$1"
	judge fast-flat 512 0 40 "" '["none",null,512,0]' "$1"
	judge fast-4096 4096 0 40 "" '["hidden",4096,4096,0]' "$1"
}

: >"$work/times"
echo "run mode's defaults to a settled verdict, $rounds rounds a drive; [verdict, granularity, its bound, misalignment]"
every_drive quiet
sh -c 'while :; do :; done' &
busy=$!
every_drive busy
kill "$busy"
busy=
echo
awk '{ if (!($1 in most) || $2 > most[$1]) most[$1] = $2; if (!($1 in order)) { order[$1] = n++; name[n - 1] = $1 } }
END {
	for (i = 0; i < n; i++)
		printf "%-16s slowest %5.1f s%s\n", name[i], most[name[i]], (most[name[i]] > 8 ? "  over 8 s" : "")
}' "$work/times"
