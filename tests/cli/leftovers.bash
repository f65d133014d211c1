# What a test or a whole suite made, found by where it lies and by a mark in
# its processes' environment rather than by a list of names kept beside it, so
# that nothing a test makes can escape the clean-up by being named otherwise:
#   processes whose environment holds the mark (NAME=VALUE), exported before
#     they were started;
#   mounts on a directory given, or of a device found here;
#   loop devices over a file under a directory given, or over such a loop
#     device or one of its partitions, however deep.
# Sourced by common.bash for each test and by suite.sh for the whole run;
# the tests wait for their own events with wait_until.

# The longest that a process, a mount or a loop device may take to go once
# told to; only a real fault takes so long.
LEFTOVERS_PATIENCE=60

# Prints the processes whose environment holds the mark $1, one a line.
marked_processes() {
	local f pid
	# One grep reads them all, itself started without the mark: its own pid
	# may be in the list, as bash can run it in the process that expanded it.
	for f in $(env -u "${1%%=*}" grep -lszxF -- "$1" /proc/[0-9]*/environ); do
		pid=${f#/proc/}
		pid=${pid%/environ}
		[ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] || echo "$pid"
	done
}

# Succeeds when path $1 lies in one of the directories after it.
under() {
	local path=$1 dir
	shift
	for dir in "$@"; do
		[ -n "$dir" ] || continue
		case $path in "$dir"/*) return 0 ;; esac
	done
	return 1
}

# The device numbers, as MAJOR:MINOR in decimal, of the block device node $1.
devno_of() {
	local hex
	hex=$(stat -Lc '%t %T' -- "$1" 2>/dev/null) || return 1
	set -- $hex
	printf '%d:%d\n' "0x$1" "0x$2"
}

# Prints the loop devices that lie on the directories given, lowest first:
# those over a file there, then those over one of them or its partitions.
made_loops() {
	local found=() numbers=() more=1 b name dev backing n p
	while [ "$more" = 1 ]; do
		more=0
		for b in /sys/block/loop*/loop/backing_file; do
			[ -r "$b" ] || continue
			name=${b#/sys/block/}
			name=${name%%/*}
			dev=/dev/$name
			[[ " ${found[*]} " == *" $dev "* ]] && continue
			backing=$(<"$b") || continue
			backing=${backing% (deleted)}
			if ! under "$backing" "$@"; then
				[ -b "$backing" ] || continue
				n=$(devno_of "$backing") || continue
				[[ " ${numbers[*]} " == *" $n "* ]] || continue
			fi
			found+=("$dev")
			for p in /sys/block/"$name"/dev /sys/block/"$name"/"$name"p*/dev; do
				[ -r "$p" ] && numbers+=("$(<"$p")")
			done
			more=1
		done
	done
	[ "${#found[@]}" -eq 0 ] || printf '%s\n' "${found[@]}"
}

# Prints the mount points of what lies on the directories given, or of the
# loop devices given after "--", last mounted first.
made_mounts() {
	local dirs=() loops=() src target rest
	while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
		dirs+=("$1")
		shift
	done
	[ "$#" -eq 0 ] || shift
	loops=("$@")
	while read -r src target rest; do
		if under "$target" "${dirs[@]}" || under "$src" "${dirs[@]}" ||
			{ [[ $src =~ ^(/dev/loop[0-9]+)(p[0-9]+)?$ ]] && [[ " ${loops[*]} " == *" ${BASH_REMATCH[1]} "* ]]; }; then
			echo "$target"
		fi
	done </proc/mounts | tac
}

# Waits until the command given succeeds: polled, up to the patience above,
# a bound that only a real fault reaches.
wait_until() {
	local i
	for i in $(seq $((LEFTOVERS_PATIENCE * 10))); do
		"$@" && return 0
		sleep 0.1
	done
	"$@"
}

no_process_left() { [ -z "$(marked_processes "$1")" ]; }
loop_gone() { [ ! -e "/sys/block/${1#/dev/}/loop/backing_file" ]; }

# Prints what is left of the mark $1 and the directories after it, one line
# each, as "process PID COMMAND", "mount PATH", "loop DEVICE", "file PATH".
leftovers() {
	local mark=$1 p l m loops=()
	shift
	for p in $(marked_processes "$mark"); do
		echo "process $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
	done
	mapfile -t loops < <(made_loops "$@")
	for m in $(made_mounts "$@" -- "${loops[@]}"); do
		echo "mount $m"
	done
	for l in "${loops[@]}"; do
		echo "loop $l $(<"/sys/block/${l#/dev/}/loop/backing_file")"
	done
	for p in "$@"; do
		[ -e "$p" ] && find "$p" -mindepth 1 -maxdepth 1 -printf 'file %p\n'
	done
	return 0
}

# Removes what is left of the mark $1 and on the directories after it, but not
# the directories: the processes first (by SIGTERM, or by the signal that
# LEFTOVERS_SIGNAL names), then the mounts, then the loop devices from the top
# down; each waits until what it removed has gone.
remove_leftovers() {
	local mark=$1 pids l m loops=()
	shift
	pids=$(marked_processes "$mark")
	if [ -n "$pids" ]; then
		kill -"${LEFTOVERS_SIGNAL:-TERM}" $pids 2>/dev/null
		wait_until no_process_left "$mark" 2>/dev/null ||
			kill -KILL $(marked_processes "$mark") 2>/dev/null
	fi
	mapfile -t loops < <(made_loops "$@")
	for m in $(made_mounts "$@" -- "${loops[@]}"); do
		umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
	done
	for ((l = ${#loops[@]} - 1; l >= 0; l--)); do
		partx -d "${loops[l]}" 2>/dev/null
		losetup -d "${loops[l]}" 2>/dev/null
	done
	for l in "${loops[@]}"; do
		wait_until loop_gone "$l"
	done
	return 0
}
