#!/usr/bin/env bats
# sekto-verdict -a: every disk judged side by side with reads alone, here
# simulated drives beside a disk that cannot be opened and a file that sekto
# cannot sweep, named on the command line or listed by the system; each disk's
# section whole and in the disks' order, the one JSON document of a run, its
# misuse, its status where no disk is judged, the bound on the disks at once,
# and a stop in the middle of it. The sweeps are short and the drives cheap:
# the answers are not what is tested.

load common
load sim

# sekto-verdict's options of every run here, and sekto's after them.
SHORT=(-n 2 -- -l 512 -h 8k -t 64k)

# Mounts a simulated drive with 4096-byte physical sectors, a cheap one, read-only, and attaches a loop
# device over it; appends to HELD_LOOPS, HELD_MNTS and HELD_PIDS. The kernel keeps what it learnt of its
# file for the test's length (no read makes it ask again): so when the test stops the drive's daemon,
# reads of the drive wait for it, but no look at its file does, as every disk's judging looks at each
# loop device's file.
held_drive() {
	local mnt="$T/sim${#HELD_PIDS[@]}" pid loop
	mkdir -p "$mnt"
	"$SIMDRIVE" "$mnt" -f -s -o ro,entry_timeout=86400,attr_timeout=86400 --size="$SIM_SIZE" --physical=4096 --share-cpus \
		--cost=400 2>"$mnt.err" &
	pid=$!
	HELD_MNTS+=("$mnt")
	HELD_PIDS+=("$pid")
	wait_until drive_up "$mnt" "$pid"
	[ -f "$mnt/disk" ] || { cat "$mnt.err"; false; }
	loop=$(losetup -f --show --sector-size 512 "$mnt/disk")
	LOOPS+=("$loop")
	HELD_LOOPS+=("$loop")
}

drive_up() { [ -f "$1/disk" ] || ! kill -0 "$2" 2>/dev/null; }
drive_gone() { ! kill -0 "$1" 2>/dev/null || [ "$(state_of "$1")" = Z ]; }

# Mounts two simulated drives with 4096-byte physical sectors, cheap ones: the first as sim_drive does
# (SIM_LOOP), the second as held_drive does (LOOP2, whose daemon is PID2).
two_drives() {
	sim_drive 4096 0 400 --share-cpus
	held_drive
	LOOP2=${HELD_LOOPS[0]}
	PID2=${HELD_PIDS[0]}
}

setup() {
	common_setup
	HELD_LOOPS=()
	HELD_MNTS=()
	HELD_PIDS=()
}

teardown() {
	local i
	# a drive that a test stopped answers again, or nothing under it could go
	for i in "${HELD_PIDS[@]}"; do kill -CONT "$i" 2>/dev/null || true; done
	sim_teardown
	for i in "${!HELD_PIDS[@]}"; do
		if mountpoint -q "${HELD_MNTS[i]}"; then
			wait_until umount "${HELD_MNTS[i]}" 2>/dev/null || umount -l "${HELD_MNTS[i]}"
		fi
		wait_until drive_gone "${HELD_PIDS[i]}" || kill -KILL "${HELD_PIDS[i]}" 2>/dev/null
		wait "${HELD_PIDS[i]}" 2>/dev/null || true
	done
	HELD_PIDS=()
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

# The section under the heading $1: its lines up to the next disk's heading or the summary.
section_of() {
	awk -v h="$1" '$0 == h { on = 1; next } on && /^(disk [0-9]+ of [0-9]+: |summary: )/ { exit } on' "$OUT"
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
	grep -q "^${PARTS[0]}  " "$OUT" && grep -q "^${PARTS[1]}  " "$OUT" || { cat "$OUT"; false; }
	# each section whole under its own heading, though the drives were judged side by side
	section_of "disk 1 of 4: $SIM_LOOP" |
		grep -q "^sweep: sekto -r -l 512 -h 8k -t 64k -o PLACE $SIM_LOOP, each pass reading a place of its own: PLACE " ||
		{ cat "$OUT"; false; }
	section_of "disk 1 of 4: $SIM_LOOP" | grep -q "^${PARTS[0]}  "
	section_of "disk 2 of 4: $LOOP2" | grep -q "^sweep: sekto -r -l 512 -h 8k -t 64k -o PLACE $LOOP2, each pass reading a place of its own: PLACE "
	[ "$(section_of "disk 3 of 4: $node")" = "not judged: $reason" ]
	[ "$(section_of "disk 4 of 4: /dev/null")" = \
		"not judged: sekto: ioctl(/dev/null, DIOCGSECTORSIZE): Inappropriate ioctl for device" ]

	grep -qx 'summary: 2 of 4 disks judged' "$OUT" || { cat "$OUT"; false; }
	[ "$(sed -n '/^summary: /{n;p}' "$OUT" | awk -F '  +' -v OFS='|' '{ $1 = $1; print }')" = \
		"disk|model|reports|measured|partitions that pay" ]
	expect_judged_row "$SIM_LOOP" "disk 1 of 4: $SIM_LOOP"
	expect_judged_row "$LOOP2" "disk 2 of 4: $LOOP2"
	[ "$(summary_row "$node")" = "$node|not judged: $reason" ]
	[ "$(summary_row /dev/null)" = "/dev/null|not judged: sekto: ioctl(/dev/null, DIOCGSECTORSIZE): Inappropriate ioctl for device" ]
	# the reasons stand on standard error too, each disk's in the disks' order
	printf '%s\n' "sekto-verdict: $node: $reason" \
		"sekto: ioctl(/dev/null, DIOCGSECTORSIZE): Inappropriate ioctl for device" >"$T/want"
	grep -v 'cpu_dma_latency' "$ERR" | diff -u "$T/want" -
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

@test "-a refuses writes, one device's options and sekto's refused options as misuse, before any disk is opened, and so is -P out of its range or without -a" {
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
		"-a -n 2 -b 5m /dev/null|" \
		"-a -P 0 /dev/null|-P: the number of disks at once must be a whole number from 1 to 256" \
		"-a -P 257 /dev/null|-P: the number of disks at once must be a whole number from 1 to 256" \
		"-a -P 2x /dev/null|-P: the number of disks at once must be a whole number from 1 to 256" \
		"-P 2 -d /dev/null $T/tables|" \
		"-x -P 2 -- /dev/null|"; do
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

@test "-a that judges no disk fails, with EX_NOPERM where every disk refused its open and EX_NOINPUT otherwise; one disk judged is a run that went through" {
	need_root "to run sekto-verdict as a user whom the disks refuse"
	local dir c disks want said n
	dir=$(open_dir refused)
	cp "$VERDICT" "$dir/sekto-verdict"
	cp "$SEKTO" "$dir/sekto"
	truncate -s 1M "$dir/a" "$dir/b" "$dir/c"
	chmod 600 "$dir/a" "$dir/b"
	# each case: the disks, the status, and the last line on standard error
	for c in "a b|77|sekto-verdict: no disk was judged: each refused to be opened for reading" \
		"a /dev/null|66|sekto-verdict: no disk was judged" \
		"/dev/null|66|sekto-verdict: no disk was judged" \
		"a c /dev/null|0|"; do
		disks=${c%%|*}
		want=${c#*|}
		said=${want#*|}
		status=0
		(cd "$dir" && setpriv --reuid=nobody --regid=nogroup --clear-groups ./sekto-verdict -a -n 1 -- \
			-l 512 -h 8k -t 64k $disks) >"$OUT" 2>"$ERR" </dev/null || status=$?
		expect_status "${want%%|*}"
		# the summary says what was judged, and why the others were not
		n=$(wc -w <<<"$disks")
		[ "$(grep '^summary: ' "$OUT")" = "summary: $([ "$said" ] && echo 0 || echo 1) of $n disk$([ "$n" = 1 ] || echo s) judged" ] ||
			{ echo "$disks:"; cat "$OUT"; false; }
		[[ " $disks " != *" a "* ]] || [ "$(summary_row a)" = "a|not judged: Permission denied" ]
		grep -qx 'sekto-verdict: a: Permission denied' "$ERR" || [[ " $disks " != *" a "* ]]
		if [ -n "$said" ]; then
			[ "$(tail -n 1 "$ERR")" = "$said" ] || { echo "$disks:"; cat "$ERR"; false; }
		else
			run ! grep -q 'no disk was judged' "$ERR"
		fi
	done
}

# The state of process $1, as ps shows it: R, S, D...
state_of() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c 1; }

# The run $1's children, one for each disk under way.
kids_of() { pgrep -P "$1" -x sekto-verdict; }

# Succeeds once the disk's child $1 is held up by a drive that does not answer: its sekto waits on a
# read, or the child itself on a look at the drive's file, should the kernel ask the drive after all.
held_by_drive() {
	local sekto
	case $(cat "/proc/$1/wchan" 2>/dev/null) in *fuse* | request_wait_answer) return 0 ;; esac
	sekto=$(pgrep -P "$1" -x sekto) || return 1
	[ "$(state_of "$sekto")" = D ]
}

# Succeeds once the run $1 has $2 children for disks, each held up by a drive; sets KIDS to them.
all_held() {
	local k
	KIDS=($(kids_of "$1"))
	[ "${#KIDS[@]}" = "$2" ] || return 1
	for k in "${KIDS[@]}"; do held_by_drive "$k" || return 1; done
}

# Succeeds once the stop has reached the disk's child $1: it has ended, as a stop that finds it before
# run mode catches stops ends it, or it or its sekto has SIGINT pending, as run mode passes the stop on.
stop_reached() {
	local sekto
	if ! kill -0 "$1" 2>/dev/null || [ "$(state_of "$1")" = Z ] || interrupt_pending "$1"; then
		return 0
	fi
	sekto=$(pgrep -P "$1" -x sekto) && interrupt_pending "$sekto"
}

# Succeeds once the process $1 has SIGINT pending.
interrupt_pending() {
	local pending
	pending=$(awk '/^ShdPnd:/ { print $2 }' "/proc/$1/status") || return 1
	(((0x$pending & 2) != 0))
}

# Succeeds where the terminal of $T/screen shows the lines given and nothing else.
screen_is() {
	[ "$(perl "$BATS_TEST_DIRNAME/render.pl" <"$T/screen")" = "$(printf '%s\n' "$@")" ]
}

@test "the disks are judged side by side, each section whole and in the disks' order, with a line for each disk under way on a terminal; SIGINT stops every disk under way, and the summary keeps what was judged" {
	two_drives
	held_drive
	local bg vpid k LOOP3=${HELD_LOOPS[1]} PID3=${HELD_PIDS[1]} KIDS
	# the first and third drives answer nothing until the test lets them: the second is judged meanwhile
	kill -STOP "$PID2" "$PID3"
	# stdout in a file, stderr on a terminal; a background job starts with SIGINT ignored, a foreground one does not
	env --default-signal=INT "$PTYRUN" -e -w 200 sh -c 'exec sekto-verdict "$@" >"$0"' "$OUT" -a -k "$T/kept" \
		"${SHORT[@]}" "$LOOP2" "$SIM_LOOP" "$LOOP3" >"$T/screen" </dev/null &
	bg=$!
	wait_until pgrep -P "$bg" -x sekto-verdict >/dev/null || { kill "$bg"; false; }
	vpid=$(pgrep -P "$bg" -x sekto-verdict)
	second_judged() { [ -e "$T/kept/${SIM_LOOP#/dev/}/pass-2.txt" ] && all_held "$vpid" 2; }
	wait_until second_judged || { kill "$bg"; cat -v "$T/screen"; echo "the second drive was not judged beside the others"; false; }
	# its section waits for the first disk's, whose heading alone is written; the terminal has a line
	# for each disk under way, and nothing yet of the disk judged
	[ "$(cat "$OUT")" = "disk 1 of 3: $LOOP2" ] || { kill "$bg"; cat "$OUT"; false; }
	wait_until screen_is "disk 1 of 3: $LOOP2: before the passes" "disk 3 of 3: $LOOP3: before the passes" ||
		{ kill "$bg"; cat -v "$T/screen"; false; }

	kill -INT "$vpid"
	# passed on to each disk's child, and by it to its sekto
	for k in "${KIDS[@]}"; do
		wait_until stop_reached "$k" || { kill "$bg"; echo "the stop did not reach the child $k"; false; }
	done
	kill -CONT "$PID2" "$PID3"
	status=0
	wait "$bg" || status=$?
	expect_status 130
	for k in "${KIDS[@]}"; do run ! kill -0 "$k"; done

	grep -qx 'summary: 1 of 3 disks judged; the run was stopped' "$OUT" || { cat "$OUT"; false; }
	[ "$(summary_row "$LOOP2")" = "$LOOP2|not judged: stopped" ]
	expect_judged_row "$SIM_LOOP" "disk 2 of 3: $SIM_LOOP"
	[ "$(summary_row "$LOOP3")" = "$LOOP3|not judged: stopped" ]
	printf 'disk %s of 3: %s\n' 1 "$LOOP2" 2 "$SIM_LOOP" 3 "$LOOP3" >"$T/want"
	grep '^disk [0-9] of ' "$OUT" | diff -u "$T/want" -
	[ "$(section_of "disk 1 of 3: $LOOP2")" = "not judged: stopped" ]
	section_of "disk 2 of 3: $SIM_LOOP" | grep -q "^sweep: sekto -r -l 512 -h 8k -t 64k -o PLACE $SIM_LOOP, each pass reading a place of its own: PLACE "
	[ "$(section_of "disk 3 of 3: $LOOP3")" = "not judged: stopped" ]
	# the terminal keeps a line for each disk as it ended, in their order; the second's showed its passes
	screen_is "disk 1 of 3: $LOOP2: not judged: stopped" "disk 2 of 3: $SIM_LOOP: judged" \
		"disk 3 of 3: $LOOP3: not judged: stopped" || { perl "$BATS_TEST_DIRNAME/render.pl" <"$T/screen"; false; }
	grep -aq "disk 2 of 3: $SIM_LOOP: pass [12] of 2" "$T/screen"
}

@test "-P bounds the disks judged at once: with -P 1, the second disk waits for the first" {
	two_drives
	local vpid KIDS
	kill -STOP "$PID2"
	sekto-verdict -a -P 1 -k "$T/kept" "${SHORT[@]}" "$LOOP2" "$SIM_LOOP" >"$OUT" 2>"$ERR" </dev/null &
	vpid=$!
	wait_until all_held "$vpid" 1 || { kill "$vpid"; echo "the first drive's judging is not under way"; false; }
	# had the second disk begun beside the first, its child would be there still, or its tables kept
	[ "$(kids_of "$vpid" | wc -l)" = 1 ]
	[ ! -e "$T/kept/${SIM_LOOP#/dev/}" ]
	kill -CONT "$PID2"
	status=0
	wait "$vpid" || status=$?
	expect_status 0
	grep -qx 'summary: 2 of 2 disks judged' "$OUT" || { cat "$OUT"; false; }
	printf 'disk %s of 2: %s\n' 1 "$LOOP2" 2 "$SIM_LOOP" >"$T/want"
	grep '^disk [0-9] of ' "$OUT" | diff -u "$T/want" -
	[ "$(ls "$T/kept/${SIM_LOOP#/dev/}")" = "$(printf 'pass-1.txt\npass-2.txt')" ]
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
