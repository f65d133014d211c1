# shellcheck shell=sh disable=SC2034,SC2154
# The simulated drive for the benchmarks; sourced. simdrive names the binary.

# Mounts the simulated drive on the directory $1, made here, with the simdrive
# options after it, in the background, and waits for its disk; sets sim_pid.
# Its messages go to $1.err.
sim_mount() {
	dir=$1
	shift
	mkdir -p "$dir"
	"$simdrive" "$dir" -f -s "$@" 2>"$dir.err" &
	sim_pid=$!
	i=0
	until [ -f "$dir/disk" ]; do
		i=$((i + 1))
		[ $i -lt 100 ] || { cat "$dir.err" >&2; exit 1; }
		sleep 0.1
	done
}
