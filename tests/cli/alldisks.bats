#!/usr/bin/env bats
# sekto-verdict -a: every disk judged in turn with reads alone, here two
# simulated drives beside a disk that cannot be opened and a file that sekto
# cannot sweep, named on the command line or listed by the system; the one
# JSON document of a run, its misuse, and a stop in the middle of it. The
# sweeps are short and the drives cheap: the answers are not what is tested.

load common
load sim

# sekto-verdict's options of every run here, and sekto's after them.
SHORT=(-n 2 -- -l 512 -h 8k -t 64k)

# Mounts two simulated drives with 4096-byte physical sectors, cheap ones:
# the first as sim_drive does (SIM_LOOP), the second beside it; sets LOOP2,
# MNT2 and PID2. The second is read-only, and the kernel keeps what it
# learnt of its file for the test's length (no read makes it ask again): so
# when the test stops the drive's daemon, reads of the drive wait for it, but
# no look at its file does, as every disk's judging looks at each loop
# device's file.
two_drives() {
	sim_drive 4096 0 400
	MNT2="$T/sim2"
	mkdir -p "$MNT2"
	"$SIMDRIVE" "$MNT2" -f -s -o ro,entry_timeout=86400,attr_timeout=86400 --size="$SIM_SIZE" --physical=4096 \
		--cost=400 2>"$T/simdrive2.err" &
	PID2=$!
	wait_until second_up
	[ -f "$MNT2/disk" ] || { cat "$T/simdrive2.err"; false; }
	LOOP2=$(losetup -f --show --sector-size 512 "$MNT2/disk")
	LOOPS+=("$LOOP2")
}

second_up() { [ -f "$MNT2/disk" ] || ! kill -0 "$PID2" 2>/dev/null; }
second_gone() { ! kill -0 "$PID2" 2>/dev/null || [ "$(sed 's/.*) //' "/proc/$PID2/stat" 2>/dev/null | cut -c 1)" = Z ]; }

teardown() {
	# a drive that a test stopped answers again, or nothing under it could go
	[ -z "${PID2:-}" ] || kill -CONT "$PID2" 2>/dev/null || true
	sim_teardown
	if [ -n "${PID2:-}" ]; then
		if mountpoint -q "$MNT2"; then
			wait_until umount "$MNT2" 2>/dev/null || umount -l "$MNT2"
		fi
		wait_until second_gone || kill -KILL "$PID2" 2>/dev/null
		wait "$PID2" 2>/dev/null || true
		PID2=
	fi
	cleanup_test
}

# A block node for a device number that no driver serves; prints its path.
driverless_node() {
	local major
	for major in $(seq 240 254); do
		sed -n '/^Block devices:/,$p' /proc/devices | grep -q "^ *$major " && continue
		mknod "$T/nodriver" b "$major" 0 && echo "$T/nodriver" && return
	done
	return 1
}

# Why the file $1 cannot be opened for reading, in the system's words.
open_error() {
	local said
	said=$( (: <"$1") 2>&1) && return 1
	echo "${said##*: }"
}

# The summary's row of the disk $1, its cells joined by "|".
summary_row() {
	sed -n '/^summary: /,$p' "$OUT" | awk -F '  +' -v OFS='|' -v d="$1" '$1 == d { $1 = $1; print }'
}

# The headline of the verdict under the heading $1, as the disk's own text gives it.
headline_under() {
	awk -v h="$1" '$0 == h { on = 1; next } on && /^verdict: / { sub(/^verdict: /, ""); print; exit }' "$OUT"
}

# Checks the summary's row of the judged drive $1: no model, the sector sizes a loop device reports,
# its own headline, and as paying none or some of its partitions, each with the most that it paid.
expect_judged_row() {
	local row headline
	row=$(summary_row "$1")
	headline=$(headline_under "$2")
	[ -n "$headline" ] || { cat "$OUT"; false; }
	[[ "$row" == "$1|-|512/512|$headline|"* ]] || { echo "row: $row"; cat "$OUT"; false; }
	local paid="${1#/dev/}p[0-9]+ ([0-9]+%|under 1%)"
	[[ "${row##*|}" =~ ^(-|$paid(, $paid)*)$ ]] || { echo "row: $row"; false; }
}

@test "named disks: both drives judged with their partitions, a node without a driver and /dev/null named with their reasons, a summary, status 0" {
	two_drives
	partition 7:2041 2048:8192
	local node reason
	node=$(driverless_node) || skip "every block major kept for local use has a driver here"
	reason=$(open_error "$node")

	sv -a -k "$T/kept" "${SHORT[@]}" "$SIM_LOOP" "$LOOP2" "$node" /dev/null
	expect_status 0
	printf 'disk %s of 4: %s\n' 1 "$SIM_LOOP" 2 "$LOOP2" 3 "$node" 4 /dev/null >"$T/want"
	grep '^disk [0-9] of ' "$OUT" | diff -u "$T/want" -
	# each drive judged as -x -p judges it, with reads alone
	[ "$(grep -c '^verdict: ' "$OUT")" = 2 ]
	grep -q "^sweep: sekto -r -l 512 -h 8k -t 64k -o PLACE $SIM_LOOP, each pass reading a place of its own: PLACE " "$OUT" ||
		{ cat "$OUT"; false; }
	grep -q "^sweep: sekto -r -l 512 -h 8k -t 64k -o PLACE $LOOP2, each pass reading a place of its own: PLACE " "$OUT"
	grep -q "^${PARTS[0]}  " "$OUT" && grep -q "^${PARTS[1]}  " "$OUT" || { cat "$OUT"; false; }
	grep -qx "not judged: $reason" "$OUT"
	grep -qx "not judged: sekto: ioctl(/dev/null, DIOCGSECTORSIZE): Inappropriate ioctl for device" "$OUT"

	grep -qx 'summary: 2 of 4 disks judged' "$OUT" || { cat "$OUT"; false; }
	[ "$(sed -n '/^summary: /{n;p}' "$OUT" | awk -F '  +' -v OFS='|' '{ $1 = $1; print }')" = \
		"disk|model|reports|measured|partitions that pay" ]
	expect_judged_row "$SIM_LOOP" "disk 1 of 4: $SIM_LOOP"
	expect_judged_row "$LOOP2" "disk 2 of 4: $LOOP2"
	[ "$(summary_row "$node")" = "$node|not judged: $reason" ]
	[ "$(summary_row /dev/null)" = "/dev/null|not judged: sekto: ioctl(/dev/null, DIOCGSECTORSIZE): Inappropriate ioctl for device" ]
	# the reasons stand on standard error too, as they came
	grep -qx "sekto-verdict: $node: $reason" "$ERR"
	grep -qx "sekto: ioctl(/dev/null, DIOCGSECTORSIZE): Inappropriate ioctl for device" "$ERR"
	# each disk's tables kept in a directory of its own
	for l in "$SIM_LOOP" "$LOOP2"; do
		[ "$(ls "$T/kept/${l#/dev/}")" = "$(printf 'pass-1.txt\npass-2.txt')" ]
	done
}

@test "-j: one JSON document that holds each drive's own verdict and the disk that cannot be opened, with why" {
	two_drives
	local node
	node=$(driverless_node) || skip "every block major kept for local use has a driver here"

	sv -a -j "${SHORT[@]}" "$SIM_LOOP" "$LOOP2" "$node"
	expect_status 0
	[ "$(jq -s length "$OUT")" = 1 ] || { cat "$OUT"; false; }
	[ "$(jq -c '[.format, .tool.name, .tool.version == (.disks[0].verdict.tool.version), .stopped]' "$OUT")" = \
		'[2,"sekto-verdict",true,false]' ]
	[ "$(jq -c '[.disks[] | [.device, .judged]]' "$OUT")" = \
		"[[\"$SIM_LOOP\",true],[\"$LOOP2\",true],[\"$node\",false]]" ]
	# a drive's own document, with reads alone and its partitions judged, as -x -p -j writes it
	[ "$(jq -c '[.disks[0:2][].verdict | [.format, .device, .mode, (.partitions | type)]]' "$OUT")" = \
		"[[2,\"$SIM_LOOP\",\"read\",\"array\"],[2,\"$LOOP2\",\"read\",\"array\"]]" ] || { cat "$OUT"; false; }
	[ "$(jq -r '.disks[2].reason' "$OUT")" = "$(open_error "$node")" ]
	[ "$(jq -c '.disks[2] | keys' "$OUT")" = '["device","judged","reason"]' ]
}

@test "-a refuses writes, one device's options and sekto's refused options as misuse, before any disk is opened" {
	local c args said
	# each case: sekto-verdict's arguments, then what it says before the usage
	for c in "-a -- -w /dev/null|-a only reads: sekto's -w would write to every disk" \
		"-a -n 2 -- -r -l 512 -w|-a only reads: sekto's -w would write to every disk" \
		"-a -- -rwl512|-a only reads: sekto's -w would write to every disk" \
		"-a -- -l 3 /dev/null|-a: sekto's option -l: not a power of two" \
		"-a -- -q /dev/null|-a: sekto's option -q is unknown or lacks its value" \
		"-a -x -- /dev/null|-a judges each disk as -x -p does, and takes none of -x, -d and -g" \
		"-a -d /dev/null|-a judges each disk as -x -p does, and takes none of -x, -d and -g" \
		"-a -g $T/chart.svg /dev/null|-a judges each disk as -x -p does, and takes none of -x, -d and -g" \
		"-a -n 2 -b 5m /dev/null|"; do
		args=${c%%|*}
		said=${c#*|}
		sv $args
		expect_status 64
		expect_out ""
		if [ -n "$said" ]; then
			[ "$(head -n 1 "$ERR")" = "$said" ] || { echo "$args:"; cat "$ERR"; false; }
		fi
		grep -q '^       sekto-verdict -a ' "$ERR"
	done
	[ ! -e "$T/chart.svg" ]
}

# The state of process $1, as ps shows it: R, S, D...
state_of() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c 1; }

# Succeeds once the run $1's child for a disk is held up by the drive that does not answer: its sekto
# waits on a read, or the child itself on a look at the drive's file, should the kernel ask the drive
# after all; sets kid to the child and sekto to its sekto, or to nothing.
held_by_drive() {
	sekto=
	kid=$(pgrep -P "$1" -x sekto-verdict) || return 1
	case $(cat "/proc/$kid/wchan" 2>/dev/null) in *fuse* | request_wait_answer) return 0 ;; esac
	sekto=$(pgrep -P "$kid" -x sekto) || return 1
	[ "$(state_of "$sekto")" = D ]
}

# Succeeds once the stop has reached the disk's child: it has ended, as a stop that finds it before run
# mode catches stops ends it, or its sekto has SIGINT pending, as run mode passes the stop on.
stop_reached() {
	! kill -0 "$kid" 2>/dev/null || [ "$(state_of "$kid")" = Z ] || { [ -n "$sekto" ] && interrupt_pending "$sekto"; }
}

# Succeeds once the process $1 has SIGINT pending.
interrupt_pending() {
	local pending
	pending=$(awk '/^ShdPnd:/ { print $2 }' "/proc/$1/status") || return 1
	(((0x$pending & 2) != 0))
}

@test "SIGINT stops the disk under way: it is named as stopped, the summary keeps what was judged, and the run ends by the signal; a terminal shows each disk and pass" {
	two_drives
	local bg vpid kid sekto
	# the second drive answers nothing until the test lets it, so that its judging is under way when the stop comes
	kill -STOP "$PID2"
	# stdout in a file, stderr on a terminal; a background job starts with SIGINT ignored, a foreground one does not
	env --default-signal=INT "$PTYRUN" -e sh -c 'exec sekto-verdict "$@" >"$0"' "$OUT" -a "${SHORT[@]}" \
		"$SIM_LOOP" "$LOOP2" >"$T/screen" </dev/null &
	bg=$!
	wait_until grep -qx "disk 2 of 2: $LOOP2" "$OUT" || { kill "$bg"; cat -v "$T/screen"; false; }
	vpid=$(pgrep -P "$bg" -x sekto-verdict)
	wait_until held_by_drive "$vpid" || { kill "$bg"; echo "the second drive's judging is not under way"; false; }
	kill -INT "$vpid"
	# passed on to the disk's child, and by it to its sekto
	wait_until stop_reached || { kill "$bg"; echo "the stop did not reach the second drive's judging"; false; }
	kill -CONT "$PID2"
	status=0
	wait "$bg" || status=$?
	expect_status 130
	run ! kill -0 "$kid"
	[ -z "$sekto" ] || run ! kill -0 "$sekto"

	grep -qx 'summary: 1 of 2 disks judged; the run was stopped' "$OUT" || { cat "$OUT"; false; }
	expect_judged_row "$SIM_LOOP" "disk 1 of 2: $SIM_LOOP"
	[ "$(summary_row "$LOOP2")" = "$LOOP2|not judged: stopped" ]
	[ "$(grep -c '^verdict: ' "$OUT")" = 1 ]
	# the terminal shows which disk and which pass, as run mode shows its passes
	tr -d '\r' <"$T/screen" >"$T/lines"
	grep -qx "disk 1 of 2: $SIM_LOOP" "$T/lines" || { cat -v "$T/screen"; false; }
	grep -qx "pass 1 of 2" "$T/lines"
	grep -q "^pass 2 of 2 (the last took" "$T/lines"
	grep -qx "disk 2 of 2: $LOOP2" "$T/lines"
}

@test "with no disk named, every disk that the system lists is judged or named with why, both drives among the judged" {
	need_root "the simulated drives are FUSE mounts under loop devices"
	local d name
	# the run would read every disk that it can open: none but the test's own may be there to read
	for d in /sys/block/*; do
		name=${d##*/}
		case $name in dm-* | md* | ram* | zram*) continue ;; esac
		[ "$(cat "$d/size")" != 0 ] || continue
		! (: <"/dev/$name") 2>/dev/null || skip "/dev/$name can be opened for reading: the run would sweep it"
	done
	two_drives

	sv -a -j "${SHORT[@]}"
	expect_status 0
	[ "$(jq -s length "$OUT")" = 1 ] || { cat "$OUT"; false; }
	[ "$(jq -c "[.disks[] | select(.judged) | .device] | index(\"$SIM_LOOP\") != null and index(\"$LOOP2\") != null" "$OUT")" = true ] ||
		{ jq -c '[.disks[] | [.device, .judged, .reason]]' "$OUT"; false; }
	[ "$(jq '[.disks[] | select(.judged | not) | select((.reason // "") == "")] | length' "$OUT")" = 0 ]
	# the machine's own disks named, and none of what lies on others or lives in RAM
	for d in /sys/block/*; do
		name=${d##*/}
		case $name in loop*) continue ;; esac
		if [[ $name =~ ^(dm-|md|ram|zram) ]] || [ "$(cat "$d/size")" = 0 ]; then
			run ! jq -e ".disks[] | select(.device == \"/dev/$name\")" "$OUT"
		else
			jq -e ".disks[] | select(.device == \"/dev/$name\")" "$OUT" >/dev/null || { echo "/dev/$name is not named"; false; }
		fi
	done
}
