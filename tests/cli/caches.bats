#!/usr/bin/env bats
# A drive's caches and the verdict: a volatile write cache takes plain direct
# writes at once and pays for them later, and a read cache serves again what
# was just read. Neither may give an all-clear: run mode syncs its writes, and
# finds a cache that serves its reads again.

load common
load sim

# The sha256 of the simulated drive's bytes, read from its file past the loop device.
drive_hash() {
	dd if="$MNT/disk" bs=1M status=none | sha256sum | cut -d ' ' -f 1
}

@test "the simulated hard disk with a write cache of 8 and of 32 MiB: plain writes show nothing, synced ones hidden 4096, and the write-back command that reads advise keeps every byte" {
	local cache before k
	for cache in 8388608 33554432; do
		sim_hdd 4096 0 --write-cache="$cache"
		head -c 1048576 /dev/urandom | dd of="$SIM_LOOP" bs=64k oflag=direct status=none
		before=$(drive_hash)

		# the write-back sweep exactly as the verdict of reads advises it (writeback.bats), which finds 4096
		sv -x -- -r -w -s -l 512 -h 8k -t 64k "$SIM_LOOP"
		expect_status 0
		[ "$(head -n 1 "$OUT")" = "verdict: hidden 4096-byte physical sectors behind 512-byte logical ones" ] || { cat "$OUT"; false; }
		grep -qx "sweep: sekto -r -w -s -l 512 -h 8k -t 64k $SIM_LOOP" "$OUT"
		grep -q '^run: settled after [0-9]* passes' "$OUT"
		[ "$(drive_hash)" = "$before" ]

		# without -s the cache takes every write and pays for none of them while the sweep runs: no
		# penalty shows, and where the rows are steady enough for an all-clear it names the cache
		for k in 1 2 3 4 5; do
			sk -w -l 512 -h 8k -t 64k "$SIM_LOOP"
			expect_status 0
			cp "$OUT" "$T/unsynced-$k.txt"
		done
		sv -j "$T"/unsynced-*.txt
		expect_status 0
		case $(jq -r .verdict "$OUT") in
		none) [ "$(jq -c .write_cache "$OUT")" = '{"synced":null,"may_hide":true,"sync_stops_at_cache":false}' ] ;;
		inconclusive) ;;
		*) cat "$OUT"; false ;;
		esac
		sv "$T"/unsynced-*.txt
		expect_status 0
		[ "$(head -n 1 "$OUT")" = "verdict: inconclusive" ] ||
			grep -q "If these were writes without sekto's -s, the drive's write cache may have taken them, and they clear nothing" "$OUT"

		# -w alone on the scratch drive: run mode adds -s and shows it in the sweep line
		sv -x -j -- -w -l 512 -h 8k -t 64k "$SIM_LOOP"
		expect_status 0
		[ "$(jq -c '[.verdict, .granularity, .settled, .sweep.options[0], .write_cache.synced]' "$OUT")" = '["hidden",4096,true,"-s",true]' ] ||
			{ cat "$OUT"; false; }
		sim_teardown
	done
}

@test "a drive whose reads pay at 4096 with a read cache of 8 and of 64 MiB: run mode's defaults never say none, and name the cache and the sweep past it" {
	local cache cmd
	# each run on a drive just mounted: a cache that earlier reads of the same bytes filled is not found
	for cache in 8388608 67108864; do
		sim_drive 4096 0 300 --read-cache="$cache"
		sv -x -j -- "$SIM_LOOP"
		expect_status 0
		[ "$(jq -c '[.verdict, .reason.code, .read_cache.served, .settle.kind]' "$OUT")" = '["inconclusive","read_cache",true,"past_cache"]' ] ||
			{ cat "$OUT"; false; }
		cmd=$(jq -r '.settle.command | join(" ")' "$OUT")
		[ "$cmd" = "sekto-verdict -x -- -r -w -s -l 512 -h 32k -t 1m $SIM_LOOP" ]
		sim_teardown
		sim_drive 4096 0 300 --read-cache="$cache"
		# the drive mounted anew may lie under another loop device, while other work takes the first
		cmd="${cmd% *} $SIM_LOOP"
		sv -x -- "$SIM_LOOP"
		expect_status 0
		[ "$(head -n 1 "$OUT")" = "verdict: inconclusive" ] || { cat "$OUT"; false; }
		grep -q "read again at once, ran [0-9.]* times as fast as the first time: the drive serves reads again from a read cache" "$OUT"
		grep -qx "To measure past the cache, sweep the whole disk with reads written back, whose synced writes reach the medium whatever the cache holds (each transfer writes back the bytes it has just read): $cmd" "$OUT" ||
			{ cat "$OUT"; false; }
		sim_teardown
	done
	# without a cache the same reads find the drive's sector, the first row read again no faster
	sim_drive 4096 0 300
	sv -x -j -- "$SIM_LOOP"
	expect_status 0
	[ "$(jq -c '[.verdict, .granularity, .read_cache.served]' "$OUT")" = '["hidden",4096,false]' ] || { cat "$OUT"; false; }
}
