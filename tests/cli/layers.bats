#!/usr/bin/env bats
# sekto-verdict on devices stacked on a disk: loop devices over partitions and
# over other loop devices, whose start on the disk is the sum of their layers'
# offsets. The known answers run on the simulated drive; the stacks themselves
# on loop devices over files in RAM.

load common
load sim

# Attaches a loop device with 512-byte sectors and direct I/O over $1, $2
# bytes in; sets LOOP and puts it first in LOOPS, so that teardown detaches the
# devices on top before those under them.
loop_over() {
	LOOP=$(losetup -f --show --sector-size 512 --direct-io=on -o "$2" "$1") || skip "losetup cannot stack a loop device here"
	LOOPS=("$LOOP" "${LOOPS[@]}")
}

# A loop device over a file in RAM with one DOS partition at sector 2; sets
# DISK, and PART to a node of its partition.
ram_disk() {
	need_root "loop devices"
	command -v sfdisk >/dev/null && command -v partx >/dev/null || skip "needs sfdisk and partx (fdisk, util-linux)"
	DISK=$(make_loop 16M 512) || skip "losetup cannot attach a loop device here"
	LOOPS+=("$DISK")
	echo "start=2, size=20000" | sfdisk -q "$DISK" >/dev/null 2>&1
	partx -a "$DISK" 2>/dev/null || partx -u "$DISK"
	PART=$(part_node "$DISK")
}

# A node for the first partition of loop device $1, made from its numbers: there may be no udev.
part_node() {
	local d=${1#/dev/}
	mknod "$T/${d}p1" b $(tr ':' ' ' <"/sys/block/$d/${d}p1/dev")
	echo "$T/${d}p1"
}

# The simulated drive, 4096-byte sectors behind 512, with one DOS partition at
# sector 2 (byte 1024), and a loop device $1 bytes into that partition; sets LOOP.
sim_stack() {
	sim_drive 4096 0
	partition 2:100000
	loop_over "$(node_of "${PARTS[0]}")" "$1"
}

@test "a loop device 4096 bytes into a partition at byte 1024: start 5120 on the disk, no all-clear, the disk's sweep named" {
	sim_stack 4096
	local d=${SIM_LOOP#/dev/} chain
	chain="$LOOP starts 4096 bytes into /dev/${d}p1, which starts 1024 bytes into $SIM_LOOP: byte 5120 of $SIM_LOOP."
	# the start, not the sweep, withholds the all-clear: whether three passes on a busy machine settle
	# on no penalty or stay inconclusive, the start is named as what keeps the granularity unknown
	sv -x -n 3 -k "$T/kept" -j -- -l 512 -h 8k -t 64k "$LOOP"
	expect_status 0
	[ "$(jq -c '[.granularity, .start.byte, .start.judged, .start.unjudged_boundary, .start.disk]' "$OUT")" = \
		"[null,5120,false,4096,\"$SIM_LOOP\"]" ] || { cat "$OUT"; false; }
	[ "$(jq -r '[.verdict, .granularity_unknown, .advice.kind] | join(" ")' "$OUT")" = "none start_off_boundary sweep_disk" ] ||
		[ "$(jq -r .verdict "$OUT")" = inconclusive ] || { cat "$OUT"; false; }
	[ "$(jq -r '.start.layers[] | [.device, .kind, .under, .offset] | join(" ")' "$OUT")" = \
		"$LOOP loop device /dev/${d}p1 4096"$'\n'"/dev/${d}p1 partition $SIM_LOOP 1024" ]
	[ "$(jq -r '.start.disk_command | join(" ")' "$OUT")" = "sekto-verdict -x -p -- -l 512 -h 8k -t 64k $SIM_LOOP" ]

	sv -d "$LOOP" "$T/kept"/pass-*.txt
	expect_status 0
	grep -qF "$chain That start is no multiple of 4096 bytes" "$OUT" || { cat "$OUT"; false; }
	grep -qx "To settle it, sweep the disk it lies on: sekto-verdict -x -p -- -l 512 -h 8k -t 64k $SIM_LOOP" "$OUT"
	run ! grep -q "1 MiB partition alignment suits\|is the granularity" "$OUT"
	sv -j -d "$LOOP" "$T/kept"/pass-*.txt
	cp "$OUT" "$T/again.json"
	sv -d "$LOOP" "$T/kept"/pass-*.txt
	"$AGREE" "$OUT" "$T/again.json"
}

@test "the same loop device 3072 bytes in starts at 4096 on the disk: hidden 4096 exactly, as on the disk itself" {
	sim_stack 3072
	local d=${SIM_LOOP#/dev/}
	# sizes to 16k: the rows of 8192 alone, at 10% noise on a busy machine, left 8192 open beside 4096
	sv_past_noise hidden:4096:0 -x -k "$T/kept" -j -- -l 512 -h 16k -t 128k "$LOOP"
	expect_status 0
	[ "$(jq -r '[.verdict, .granularity, .granularity_at_least, .misalignment, .start.byte, .start.judged] | join(" ")' "$OUT")" = \
		"hidden 4096 4096 0 4096 true" ] || { cat "$OUT"; false; }
	[ "$(jq '.settled and .passes >= 3' "$OUT")" = true ]
	sv -d "$LOOP" "$T/kept"/pass-*.txt
	expect_status 0
	grep -qxF "$LOOP starts 3072 bytes into /dev/${d}p1, which starts 1024 bytes into $SIM_LOOP: byte 4096 of $SIM_LOOP." "$OUT" ||
		{ cat "$OUT"; false; }
}

@test "-p on the disk lists the loop device over its partition with its start and judgement" {
	sim_stack 4096
	local d=${SIM_LOOP#/dev/} l=${LOOP#/dev/}
	sv_past_noise hidden:4096:0 -x -p -k "$T/kept" -j -- -l 512 -h 8k -t 64k "$SIM_LOOP"
	expect_status 0
	[ "$(jq -r '[.verdict, .granularity] | join(" ")' "$OUT")" = "hidden 4096" ] || { cat "$OUT"; false; }
	jq -r '.partitions[] | [.name, .start, .boundary, .past, .aligned, .kind, .over // "-", .judgement] | map(tostring) | join(" ")' "$OUT" >"$T/got"
	cat >"$T/want" <<-EOF
		${d}p1 1024 4096 1024 false partition - misaligned by 1024 bytes
		$l 5120 4096 1024 false loop device ${d}p1 misaligned by 1024 bytes
	EOF
	diff -u "$T/want" "$T/got"
	sv -p -d "$SIM_LOOP" "$T/kept"/pass-*.txt
	expect_status 0
	grep -qx "partitions of $SIM_LOOP and the devices built on it, judged against the 4096-byte boundary the disk pays at:" "$OUT"
	grep -Eq "^$l +5120 +[0-9]+ +4096 +1024 +[0-9]+  misaligned by 1024 bytes \(loop device on ${d}p1\); 4096-byte transfers [0-9]+% slower, 8192-byte [0-9]+% \(the sweep's rows at offset 1024, which start as it does\)$" "$OUT" ||
		{ cat "$OUT"; false; }
}

@test "three deep, over a file in RAM: each layer named down to the disk, and -p lists both loop devices" {
	ram_disk
	local d=${DISK#/dev/} one two
	loop_over "$PART" 4096
	one=$LOOP
	loop_over "$one" 512
	two=$LOOP
	sv -x -n 1 -k "$T/kept" -j -- -l 512 -h 4k -t 16k "$two"
	expect_status 0
	[ "$(jq -r '.start.layers[] | [.device, .kind, .under, .offset] | join(" ")' "$OUT")" = \
		"$two loop device $one 512"$'\n'"$one loop device /dev/${d}p1 4096"$'\n'"/dev/${d}p1 partition $DISK 1024" ] ||
		{ cat "$OUT"; false; }
	[ "$(jq -c '[.start.byte, .start.disk]' "$OUT")" = "[5632,\"$DISK\"]" ]
	sv -d "$two" "$T/kept"/pass-1.txt
	expect_status 0
	grep -qF "$two starts 512 bytes into $one, which starts 4096 bytes into /dev/${d}p1, which starts 1024 bytes into $DISK: byte 5632 of $DISK." "$OUT" ||
		{ cat "$OUT"; false; }

	sv -p -j -d "$DISK" "$T/kept"/pass-1.txt
	expect_status 0
	[ "$(jq -r '.partitions[] | [.name, .start, .kind, .over // "-"] | join(" ")' "$OUT")" = \
		"${d}p1 1024 partition -"$'\n'"${one#/dev/} 5120 loop device ${d}p1"$'\n'"${two#/dev/} 5632 loop device ${one#/dev/}" ] ||
		{ cat "$OUT"; false; }
}
