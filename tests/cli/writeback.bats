#!/usr/bin/env bats
# The write-back test on the simulated 512e hard disk, whose reads cost the
# same wherever they fall and whose writes pay for every physical sector that
# they cover in part: what the verdict says of reads and of reads written
# back, and that a sweep of reads written back keeps a partitioned disk's
# bytes, whole or stopped in mid-pass.

load common
load sim

# The sha256 of the simulated drive's bytes, read from its file past the loop device.
drive_hash() {
	dd if="$MNT/disk" bs=1M status=none | sha256sum | cut -d ' ' -f 1
}

# The sectors written through the loop device so far.
sectors_written() {
	awk '{ print $7 }' "/sys/block/${SIM_LOOP#/dev/}/stat"
}

written_past() { [ "$(sectors_written)" -gt "$1" ]; }

@test "the simulated hard disk: reads show no cost, claim no sector size and advise the write-back sweep of it; written back, hidden 4096 exactly, with -p" {
	sim_hdd 4096 0 --size=67108864
	partition 7:249 256:130816
	local d=${SIM_LOOP#/dev/}
	# rows of eight transfers of 1 ms: CI's noise of 5 to 8% has left a penalty open through 100 passes, twice;
	# an all-clear needs a quieter minute, which a later run can have
	sv_past_noise -x -- -l 512 -h 8k -t 64k "$SIM_LOOP"
	expect_status 0
	[ "$(head -n 1 "$OUT")" = "verdict: no cost in reads at any offset that was tried" ] || { cat "$OUT"; false; }
	grep -q "so reads cannot show its physical sector; the synced write-back can" "$OUT"
	run ! grep "is the granularity" "$OUT"
	grep -qx "To clear writes on a disk that holds data, sweep the whole disk with reads written back: sekto-verdict -x -- -r -w -s -l 512 -h 8k -t 64k $SIM_LOOP" "$OUT" ||
		{ cat "$OUT"; false; }
	grep -qx "On a scratch device, -w writes zero bytes instead and destroys the data at every swept offset: sekto-verdict -x -- -w -s -l 512 -h 8k -t 64k SCRATCH" "$OUT"

	sv_past_noise hidden:4096:0 -x -p -k "$T/back" -j -- -r -w -l 512 -h 8k -t 64k "$SIM_LOOP"
	expect_status 0
	[ "$(jq -r '[.verdict, .granularity, .granularity_at_least, .misalignment, .mode, .write_back] | join(" ")' "$OUT")" = \
		"hidden 4096 4096 0 readwrite true" ] || { cat "$OUT"; false; }
	[ "$(jq -r '.partitions[] | [.name, .start, .boundary, .past, .aligned] | join(" ")' "$OUT")" = \
		"${d}p1 3584 4096 3584 false"$'\n'"${d}p2 131072 4096 0 true" ]

	# the kept tables, judged again as text with the disk's partitions
	sv -p -d "$SIM_LOOP" "$T/back"/pass-*.txt
	expect_status 0
	[ "$(head -n 1 "$OUT")" = "verdict: hidden 4096-byte physical sectors behind 512-byte logical ones" ] || { cat "$OUT"; false; }
	grep -qx "partitions of $SIM_LOOP, judged against the 4096-byte boundary the disk pays at:" "$OUT"
	grep -Eq "^${d}p1 +3584 +127488 +4096 +3584 +[0-9]+  misaligned by 3584 bytes; 4096-byte transfers [0-9]+% slower, 8192-byte [0-9]+% \(" "$OUT"
	grep -Eq "^${d}p2 +131072 +66977792 +4096 +0 +[0-9]+  aligned; no cost measured$" "$OUT" || { cat "$OUT"; false; }
}

@test "reads written back keep every byte of a partitioned disk: a whole run-mode sweep, and one stopped by SIGTERM in mid-pass" {
	command -v mkfs.ext4 >/dev/null || skip "mkfs.ext4 (e2fsprogs) is not installed"
	sim_hdd 4096 0 --size=67108864
	# the sweep reaches byte 260608: the table, all of the first partition and the start of the second
	partition 8:248 256:130816
	local p1 p2 before written bg child
	p1=$(node_of "${PARTS[0]}")
	p2=$(node_of "${PARTS[1]}")
	head -c $((248 * 512)) /dev/urandom >"$T/random"
	dd if="$T/random" of="$p1" bs=4096 oflag=direct status=none
	# no lazy initialisation: nothing may write to the disk behind the test's back
	mkfs.ext4 -q -F -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 "$p2"
	mkdir "$T/fs"
	mount "$p2" "$T/fs"
	head -c 1000000 /dev/urandom >"$T/fs/payload" || { umount "$T/fs"; false; }
	umount "$T/fs"
	before=$(drive_hash)
	written=$(sectors_written)

	sv -x -n 1 -- -r -w -l 512 -h 8k -t 64k "$SIM_LOOP"
	expect_status 0
	grep -Eq "^sweep: sekto -s -r -w -l 512 -h 8k -t 64k -o PLACE $SIM_LOOP, each pass reading a place of its own: PLACE ([0-9]+m|0)$" "$OUT" ||
		{ cat "$OUT"; false; }
	[ "$(drive_hash)" = "$before" ]
	# each of the sweep's 15 rows wrote its 64 KiB back
	[ $(($(sectors_written) - written)) -eq 1920 ]

	sekto-verdict -x -n 3 -k "$T/kept" -- -r -w -l 512 -h 8k -t 64k "$SIM_LOOP" >"$OUT" 2>"$ERR" </dev/null &
	bg=$!
	# the second pass has begun to write: past the run above and this run's first pass
	wait_until written_past $((written + 3840)) || { kill "$bg"; echo "no second pass came"; false; }
	child=$(pgrep -P "$bg" -x sekto) || { kill "$bg"; echo "no pass under way"; false; }
	kill -TERM "$bg"
	status=0
	wait "$bg" || status=$?
	expect_status 143
	run ! kill -0 "$child"
	[ "$(ls "$T/kept")" = pass-1.txt ]
	[ "$(drive_hash)" = "$before" ]
	# the first pass whole, and the second stopped after some of its writes
	written=$(($(sectors_written) - written - 1920))
	[ "$written" -gt 1920 ] && [ "$written" -lt 3840 ] || { echo "$written sectors written"; false; }
}
