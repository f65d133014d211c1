# The simulated drive: a FUSE file whose requests cost a known amount per
# physical sector, under a loop device with 512-byte logical sectors.

# Mounts a simulated drive with physical sectors of $1 bytes, each request
# charged $3 microseconds a sector (1600 when not given), and attaches a loop
# device over it that starts $2 bytes in; sets SIM_LOOP. SIM_LOG, when set,
# names a file where the drive logs its requests; SIM_DISTURB, as
# SIZE:OFFSET:PASSES, a row that it runs at a quarter speed in its first passes. The cost is large beside the
# kernel's own 70 us or so a request, so that a busy machine, which delays that
# part, moves the rows by a few percent and not by the penalty. simdrive
# options after the third argument go to the drive as they are.
sim_drive() {
	sim_attach "$2" --physical="$1" --cost="${3:-1600}" "${@:4}"
}

# Mounts the simulated 512e hard disk, with physical sectors of $1 bytes: a
# read costs 1 ms whatever sectors it touches, and a write 1 ms more for each
# physical sector that it covers in part. Its loop device starts $2 bytes in;
# sets SIM_LOOP. simdrive options after the second argument go to the drive.
sim_hdd() {
	sim_attach "$2" --physical="$1" --model=hdd "${@:3}"
}

# The simulated drive's size: room for run mode to give dozens of passes a
# place of their own, as on a real disk. Only the pages written take memory.
SIM_SIZE=8589934592

# Mounts the drive with the simdrive options after the first argument, and
# attaches a loop device that starts $1 bytes into it; sets MNT, SIM_PID and
# SIM_LOOP. A --size among the options decides over SIM_SIZE.
sim_attach() {
	local start=$1
	shift
	need_root "the simulated drive is a FUSE mount under a loop device"
	[ -n "${SIMDRIVE:-}" ] || skip "the simulated drive was not built: libfuse3-dev is missing"
	[ -c /dev/fuse ] || skip "there is no /dev/fuse"
	MNT="$T/sim"
	mkdir -p "$MNT"
	"$SIMDRIVE" "$MNT" -f -s --size="$SIM_SIZE" "$@" \
		${SIM_LOG:+--log="$SIM_LOG" --log-requests=0} ${SIM_DISTURB:+--disturb="$SIM_DISTURB"} 2>"$T/simdrive.err" &
	SIM_PID=$!
	wait_until sim_up
	[ -f "$MNT/disk" ] || { cat "$T/simdrive.err"; skip "the simulated drive could not be mounted"; }
	SIM_LOOP=$(losetup -f --show --sector-size 512 -o "$start" "$MNT/disk") ||
		skip "losetup cannot attach a loop device here"
	LOOPS+=("$SIM_LOOP")
}

# Succeeds where the verdict in $OUT, JSON or text, falls short of the answer wanted in a way that other
# work's noise can give: inconclusive for a reason that noise gives (one row alone decides, the passes did
# not settle, or more passes would tell), or, where $1 is the answer wanted as VERDICT:SIZE:MISALIGNMENT
# (hidden:4096:0), that verdict and misalignment with a bound at most that size. With ":cache" after it,
# also that answer, exact or so bounded, where the probe did not find the drive's read cache, which it
# once missed in a CI run of noise 6%: other work that slows both of the probe's reads again hides it. On a busy machine run mode says so rather than guess, which is no
# fault: a test takes such a run again. A bound past the size, a cache's reason or any other answer is
# wrong, or not noise's, and is never taken again.
open_for_noise() {
	local v size mis cache said
	IFS=: read -r v size mis cache <<<"${1:-}"
	if jq -e . "$OUT" >/dev/null 2>&1; then
		jq -e --arg v "$v" --arg size "${size:-0}" --arg mis "${mis:-0}" --arg cache "${cache:-}" '
			($v != "" and .verdict == $v and .misalignment == ($mis | tonumber)) as $kind |
			($kind and .granularity_unknown == "bound" and .granularity_at_least <= ($size | tonumber)) as $bound |
			(.verdict == "inconclusive" and (.reason.code | IN("too_noisy", "unexplained_row", "open_penalty",
				"rivals_close", "one_row", "unsettled"))) or $bound or
			($cache == "cache" and ($bound or ($kind and .granularity == ($size | tonumber))) and .read_cache.served != true)' \
			"$OUT" >/dev/null
		return
	fi
	said=$(head -n 1 "$OUT")
	if [ "$said" = "verdict: inconclusive" ]; then
		case $(sed -n 2p "$OUT") in
		"One row alone would decide "* | "The passes did not settle "* | "The noise between passes is as large as the differences "*) return 0 ;;
		*) return 1 ;;
		esac
	elif [[ $said =~ ^"verdict: hidden physical sectors of at least "([0-9]+)" bytes behind " ]]; then
		[ "$v:$mis" = hidden:0 ] && [ "${BASH_REMATCH[1]}" -le "$size" ]
		return
	elif [[ $said =~ ^"verdict: misaligned by "([0-9]+)" bytes from at least "([0-9]+)"-byte " ]]; then
		[ "$v:$mis" = "misaligned:${BASH_REMATCH[1]}" ] && [ "${BASH_REMATCH[2]}" -le "$size" ]
		return
	fi
	[ "$cache" = cache ] && [ "$v:$mis" = hidden:0 ] &&
		[ "$said" = "verdict: hidden $size-byte physical sectors behind 512-byte logical ones" ] &&
		! grep -q "^read cache: .* the drive serves reads again from a read cache\." "$OUT"
}

# Runs sekto-verdict as sv does with the arguments given, after the answer wanted as
# VERDICT:SIZE:MISALIGNMENT[:cache] where a bound of it falls short; where noise left its verdict short
# (open_for_noise), runs it again, three times at most. CI's host has noisy minutes (noise of 5 to 30%
# where a quiet one gives 1%), which can span more than one run. The tables of a -k directory are removed
# before each run, so that only the last run's are read back.
sv_past_noise() {
	local want='' keep='' prev='' a try said
	case $1 in hidden:* | misaligned:*) want=$1; shift ;; esac
	for a in "$@"; do
		[ "$a" != -- ] || break
		[ "$prev" != -k ] || keep=$a
		prev=$a
	done
	for try in 1 2 3; do
		[ -z "$keep" ] || rm -f "$keep"/pass-*.txt
		sv "$@"
		[ "$status" -eq 0 ] && [ "$try" -lt 3 ] && open_for_noise "$want" || return 0
		said=$(jq -r '[.summary, .reason.code, "noise", .noise, "read cache found", .read_cache.served] | map(tostring) | join(" ")' "$OUT" 2>/dev/null) ||
			said=$(head -n 1 "$OUT")
		echo "# run $try of sekto-verdict $*: $said; taken again" >&3
	done
}

# Succeeds once the daemon has ended.
sim_gone() { ! kill -0 "$SIM_PID" 2>/dev/null || [ "$(sed 's/.*) //' "/proc/$SIM_PID/stat" 2>/dev/null | cut -c 1)" = Z ]; }

# Succeeds once the drive is mounted, or its daemon has ended without it.
sim_up() {
	[ -f "$MNT/disk" ] || ! kill -0 "$SIM_PID" 2>/dev/null
}

# Writes a DOS table on the drive with the partitions given as start:size in
# sectors, and has the kernel list them; sets PARTS to their sysfs names.
partition() {
	command -v sfdisk >/dev/null && command -v partx >/dev/null || skip "needs sfdisk and partx (fdisk, util-linux)"
	local p
	# the kernel keeps partitions that partx listed after their loop device is gone
	partx -d "$SIM_LOOP" 2>/dev/null || true
	{
		echo "label: dos"
		for p in "$@"; do echo "start=${p%:*}, size=${p#*:}"; done
	} | sfdisk -q "$SIM_LOOP" >/dev/null 2>"$T/sfdisk.err" || { cat "$T/sfdisk.err"; skip "sfdisk cannot write a table here"; }
	partx -a "$SIM_LOOP" 2>/dev/null || partx -u "$SIM_LOOP" || skip "partx cannot list partitions here"
	PARTS=($(ls "/sys/block/${SIM_LOOP#/dev/}" | grep "^${SIM_LOOP#/dev/}p" | sort -V))
	[ "${#PARTS[@]}" -eq "$#" ] || skip "the kernel lists ${#PARTS[@]} of $# partitions"
}

# A node for partition $1 (a sysfs name), made from its numbers: there may be no udev.
node_of() {
	local node="$T/$1"
	mknod "$node" b $(tr ':' ' ' <"/sys/block/${SIM_LOOP#/dev/}/$1/dev")
	echo "$node"
}

# Detaches the loop devices and unmounts the drive; the daemon then ends.
sim_teardown() {
	detach_loops
	if [ -n "${SIM_PID:-}" ]; then
		# the loop device lets go of the file a moment after it is detached
		if mountpoint -q "$MNT"; then
			wait_until umount "$MNT" 2>/dev/null || umount -l "$MNT"
		fi
		wait_until sim_gone || kill -KILL "$SIM_PID" 2>/dev/null
		wait "$SIM_PID" 2>/dev/null || true
		SIM_PID=
	fi
	MNT=
}

teardown() {
	sim_teardown
	cleanup_test
}
