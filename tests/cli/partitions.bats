#!/usr/bin/env bats
# sekto-verdict -p on the simulated drive: a DOS partition table written by
# sfdisk and listed by partx, the disk swept once, each partition judged
# against the boundary that the disk pays at. And a device that does not
# start at byte 0, judged alone.

load common
load sim

# The partitions in $OUT's JSON as "name start size boundary at_least past aligned", one a line.
partition_rows() {
	jq -r '.partitions[] | [.name, .start, .size, .boundary, .boundary_at_least, .past, .aligned] | map(tostring) | join(" ")' "$OUT"
}

@test "4096-byte sectors, partitions at sectors 7, 2048, 2056 and 32090: two misaligned, two aligned" {
	sim_drive 4096 0 1600 --size=67108864
	partition 7:2041 2048:8 2056:30034 32090:98982
	local d=${SIM_LOOP#/dev/}
	sv_past_noise hidden:4096:0 -x -p -k "$T/kept" -j -- -l 512 -h 16k -t 64k "$SIM_LOOP"
	expect_status 0
	[ "$(jq -r '[.verdict, .granularity] | join(" ")' "$OUT")" = "hidden 4096" ] || { cat "$OUT"; false; }
	partition_rows >"$T/got"
	cat >"$T/want" <<-EOF
		${d}p1 3584 1044992 4096 false 3584 false
		${d}p2 1048576 4096 4096 false 0 true
		${d}p3 1052672 15377408 4096 false 0 true
		${d}p4 16430080 50678784 4096 false 1024 false
	EOF
	diff -u "$T/want" "$T/got"
	[ "$(jq '[.partitions[].reported_alignment_offset] | all(. != null)' "$OUT")" = true ]

	# what each pays, from the sweep's rows: 32090 starts 1024 bytes past the boundary, where the sweep has
	# rows, and its cost is theirs; 7 starts 3584 past, where it has none, and pays as they do within the noise
	[ "$(jq -r '.partitions[] | [.name, .cost.kind, .cost.mode] | join(" ")' "$OUT")" = \
		"${d}p1 measured read"$'\n'"${d}p2 none read"$'\n'"${d}p3 none read"$'\n'"${d}p4 measured read" ] || { cat "$OUT"; false; }
	jq -e '. as $o | ($o.noise // 0.05) as $n | [$o.partitions[3].cost.sizes[] | . as $z
		| ($o.rows | map(select(.size == $z.size)) | map(.fastest) | max) as $best
		| ($o.rows[] | select(.size == $z.size and .offset == 1024) | 1 - .fastest / $best) as $row
		| ($o.partitions[0].cost.sizes[] | select(.size == $z.size) | .slower) as $p1
		| $z.offset == 1024 and ($z.slower - $row | fabs) < 1e-9 and $z.slower > 0.1 and ($p1 - $z.slower | fabs) < 0.05 + 3 * $n]
		| length == 3 and all' "$OUT" >/dev/null || { cat "$OUT"; false; }
	[ "$(jq -r '.partitions | map(.aligned_start.sector // "-" | tostring) | join(" ")' "$OUT")" = "8 - - 32096" ]
	[ "$(jq -r '.advice.tools | [.boundary, (.settings[] | select(.tool == "zpool create") | .value), .next_partition_start] | map(tostring) | join(" ")' "$OUT")" = "4096 12 null" ]

	# the same, in text, from the kept tables and the disk; its JSON states the same
	sv -p -d "$SIM_LOOP" -j "$T/kept"/pass-*.txt
	mv "$OUT" "$T/kept.json"
	sv -p -d "$SIM_LOOP" "$T/kept"/pass-*.txt
	expect_status 0
	"$AGREE" "$OUT" "$T/kept.json" || { cat "$OUT" "$T/kept.json"; false; }
	grep -q "^partitions of $SIM_LOOP, judged against the 4096-byte boundary the disk pays at:$" "$OUT"
	local pays="4096-byte transfers [0-9]+% slower, 8192-byte [0-9]+%, 16384-byte [0-9]+%"
	grep -Eq "^${d}p1 +3584 +1044992 +4096 +3584 +[0-9]+  misaligned by 3584 bytes; $pays \(as the sweep's rows off the boundary ran: none started as it does\)$" "$OUT"
	grep -Eq "^${d}p2 +1048576 +4096 +4096 +0 +[0-9]+  aligned; no cost measured$" "$OUT"
	grep -Eq "^${d}p3 +1052672 +15377408 +4096 +0 +[0-9]+  aligned; no cost measured$" "$OUT"
	grep -Eq "^${d}p4 +16430080 +50678784 +4096 +1024 +[0-9]+  misaligned by 1024 bytes; $pays \(the sweep's rows at offset 1024, which start as it does\)$" "$OUT" ||
		{ cat "$OUT"; false; }
	grep -qx "costs: of the tables' transfers, which do not say whether they read or wrote." "$OUT"
	grep -q "^align: ${d}p1 would start at sector 8 (byte 4096), the nearest aligned start at or after its own; moving a partition's start does not move its data" "$OUT"
	# the last partition ends where the disk does: no room for a next one
	run ! grep -q "^next: " "$OUT"
	grep -q "^tools: for the 4096-byte boundary: sfdisk with start= a multiple of 8 sectors; mkfs.ext4 -b 4096; mkfs.xfs -s size=4096; zpool create -o ashift=12; " "$OUT"

	# a partition is never swept for -p, in either mode; its disk is named
	local p1
	p1=$(node_of "${d}p1")
	for args in "-x -p -- $p1" "-p -d $p1 $T/kept/pass-1.txt"; do
		sv $args
		expect_status 64
		expect_out ""
		expect_err "sekto-verdict: $p1 is a partition of $SIM_LOOP; -p checks the partitions of a whole disk"$'\n'
	done

	# the partition at 32090, judged alone: its disk and the command that settles it are named
	local p4
	p4=$(node_of "${d}p4")
	sv -x -n 3 -- -l 512 -h 16k -t 64k "$p4"
	expect_status 0
	grep -q "It starts at byte 16430080 of $SIM_LOOP\. .*sekto's offsets cannot show such a start" "$OUT" || { cat "$OUT"; false; }
	grep -qx "To settle it, sweep its disk: sekto-verdict -x -p -- -l 512 -h 16k -t 64k $SIM_LOOP" "$OUT"
	! grep -q "1 MiB partition alignment suits\|is the granularity" "$OUT"
}

@test "8192-byte sectors, partitions at sectors 2052 and 4096: 2048 past, and aligned" {
	sim_drive 8192 0 400
	partition 2052:2044 4096:8192
	local d=${SIM_LOOP#/dev/}
	sv_past_noise hidden:8192:0 -x -p -j -- -l 512 -h 32k -t 256k "$SIM_LOOP"
	expect_status 0
	[ "$(jq -r '[.verdict, .granularity] | join(" ")' "$OUT")" = "hidden 8192" ] || { cat "$OUT"; false; }
	[ "$(partition_rows | cut -d ' ' -f 1,4-)" = "${d}p1 8192 false 2048 false"$'\n'"${d}p2 8192 false 0 true" ]
	# the nearest aligned start of the first, and the start of a partition after the last, which ends at sector 12288
	[ "$(jq -r '[.partitions[0].aligned_start.sector, .advice.tools.next_partition_start.sector] | map(tostring) | join(" ")' "$OUT")" = "2064 12288" ]
}

@test "a drive without a penalty: no cost in reads, and the partitions judged against the 4096 bytes that reads cannot rule out" {
	sim_drive 512 0 400
	partition 7:2041 2048:4096
	local d=${SIM_LOOP#/dev/}
	# as many passes as settle the answer: on a busy machine five passes judged by their medians were not enough
	sv_past_noise -x -p -- -l 512 -h 8k -t 128k "$SIM_LOOP"
	expect_status 0
	head -n 1 "$OUT" | grep -qx "verdict: no cost in reads at any offset that was tried" || { cat "$OUT"; false; }
	grep -q "^run: settled after [0-9]* passes" "$OUT"
	grep -qx "partitions of $SIM_LOOP, judged against 4096 bytes, the physical sector that drives most often hide, as reads cannot show the drive's own:" "$OUT"
	grep -Eq "^${d}p1 +3584 +1044992 +4096 +3584 +[0-9]+  misaligned by 3584 bytes; no cost measured$" "$OUT" || { cat "$OUT"; false; }
	grep -Eq "^${d}p2 +1048576 +2097152 +4096 +0 +[0-9]+  aligned; no cost measured$" "$OUT"
	grep -q "^align: ${d}p1 would start at sector 2048 (byte 1048576), " "$OUT"
}

@test "a loop device 512 bytes into a 4096-byte drive, judged alone: no all-clear, its start named, and how to settle it" {
	sim_drive 4096 512
	sv -x -n 3 -- -l 512 -h 8k -t 64k "$SIM_LOOP"
	expect_status 0
	grep -q "It is a loop device that starts 512 bytes into $MNT/disk\. That start is no multiple of 4096 bytes, and sekto's offsets cannot show such a start" "$OUT" ||
		{ cat "$OUT"; false; }
	# a FUSE file lies on no disk that the system names
	grep -qx "To settle it, sweep the disk it lies on: sekto-verdict -x -p -- -l 512 -h 8k -t 64k DRIVE" "$OUT"
	! grep -q "1 MiB partition alignment suits\|is safe\|is the granularity" "$OUT"
}
