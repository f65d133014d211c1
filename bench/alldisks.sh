#!/bin/sh
# Times sekto-verdict -a on four simulated drives at 300 us a physical sector,
# with 512, 4096, 8192 and 16384-byte physical sectors: each judged alone, then
# the four under one -a, whose disks are judged side by side. Prints each time
# with the verdict, and the four's time over the slowest alone's.
#
# usage: bench/alldisks.sh BUILD [sekto-verdict options]   (root, for the loop devices)
set -eu

build=${1:-build}
shift || true
verdict=$build/sekto-verdict
simdrive=$build/tests/simdrive
work=$(mktemp -d "${TMPDIR:-/tmp}/sekto-alldisks.XXXXXX")
loops=""
daemons=""
cleanup() {
	for l in $loops; do losetup -d "$l" 2>/dev/null || true; done
	for m in "$work"/d*/; do
		[ -d "$m" ] || continue
		# the loop device lets go of the file a moment after it is detached
		umount "$m" 2>/dev/null || { sleep 1; umount "$m" 2>/dev/null; } || umount -l "$m"
	done
	for p in $daemons; do wait "$p" 2>/dev/null || true; done
	rm -rf "$work"
}
trap cleanup EXIT INT TERM

[ "$(id -u)" -eq 0 ] || { echo "bench: the loop devices need root" >&2; exit 1; }
if [ ! -x "$verdict" ] || [ ! -x "$simdrive" ]; then
	echo "bench: build first (make), with libfuse3-dev" >&2
	exit 1
fi

now() { date +%s.%N; }
# shellcheck source=bench/sim.sh
. "$(dirname "$0")/sim.sh"

for phys in 512 4096 8192 16384; do
	sim_mount "$work/d$phys" --size=67108864 --physical=$phys --cost=300 --share-cpus
	daemons="$daemons $sim_pid"
	loops="$loops $(losetup -f --show --sector-size 512 "$work/d$phys/disk")"
done

slowest=0
for l in $loops; do
	start=$(now)
	"$verdict" -a "$@" "$l" >"$work/alone.txt" 2>&1 || true
	took=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')
	slowest=$(awk -v a="$took" -v b="$slowest" 'BEGIN { print (a > b ? a : b) }')
	printf '%-12s alone   %6.1f s  %s\n' "$l" "$took" "$(grep -m 1 '^verdict: ' "$work/alone.txt")"
done
start=$(now)
# shellcheck disable=SC2086
"$verdict" -a "$@" $loops >"$work/all.txt" 2>&1 || true
took=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')
grep '^verdict: ' "$work/all.txt" | sed 's/^/             together         /'
printf 'the four under one -a: %.1f s, %.2f times the slowest alone\n' "$took" \
	"$(awk -v a="$took" -v b="$slowest" 'BEGIN { print a / b }')"
