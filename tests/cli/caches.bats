#!/usr/bin/env bats
# A drive's caches and the verdict: a volatile write cache takes plain direct
# writes at once and pays for them later, a read cache serves again what was
# read before, and a drive that reads ahead serves from it the reads after a
# miss. None may give an all-clear: run mode syncs its writes, reads a place
# of its own in every pass, finds a cache that serves reads again (where the
# passes cannot avoid it, no all-clear rests on them), and claims no sector
# size from reads that paid nothing, advising the synced write-back that shows it.

load common
load sim

# The -t that run mode's advised commands carry, as the JSON $1 shows: where it gave each size a total of its
# own, none, so that run mode sizes them again; else its one total.
advised_total() {
	[ "$(jq '.sweep.sized.segments | length' "$1")" -gt 1 ] || echo " -t $(size_word "$(jq '.sweep.sized.segments[0].total' "$1")")"
}

# The same for the text $1: none where its sweep ran a run for each total, else a -t of any value.
advised_total_pattern() {
	grep -q "^sweep: .*, one run for each total sized, " "$1" || echo " -t [0-9]+[kmg]?"
}

# The sweep line's words before its places for the text $1, where the passes read from $2, as a pattern.
sweep_pattern() {
	if grep -q "^sweep: .*, one run for each total sized, " "$1"; then
		echo "sekto -h 32k -o PLACE $2, one run for each total sized"
	else
		echo "sekto -h 32k -t [0-9]+[km] -o PLACE $2"
	fi
}

# The sha256 of the simulated drive's bytes, read from its file past the loop device.
drive_hash() {
	dd if="$MNT/disk" bs=1M status=none | sha256sum | cut -d ' ' -f 1
}

@test "the simulated hard disk with a write cache of 8 and of 32 MiB: plain writes show nothing, synced ones hidden 4096, and the write-back command that reads advise keeps every byte" {
	local cache before k
	for cache in 8388608 33554432; do
		sim_hdd 4096 0 --write-cache="$cache" --size=67108864
		head -c 1048576 /dev/urandom | dd of="$SIM_LOOP" bs=64k oflag=direct status=none
		before=$(drive_hash)

		# the write-back sweep exactly as the verdict of reads advises it (writeback.bats), which finds 4096
		sv_past_noise hidden:4096:0 -x -- -r -w -s -l 512 -h 8k -t 64k "$SIM_LOOP"
		expect_status 0
		[ "$(head -n 1 "$OUT")" = "verdict: hidden 4096-byte physical sectors behind 512-byte logical ones" ] || { cat "$OUT"; false; }
		# 64 MiB hold four passes of 15 rows a MiB apart: the passes after them read places again
		grep -Eq "^sweep: sekto -r -w -s -l 512 -h 8k -t 64k -o PLACE $SIM_LOOP, each pass (reading a place of its own|at a place): PLACE " "$OUT" ||
			{ cat "$OUT"; false; }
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
		sv_past_noise hidden:4096:0 -x -j -- -w -l 512 -h 8k -t 64k "$SIM_LOOP"
		expect_status 0
		[ "$(jq -c '[.verdict, .granularity, .settled, .sweep.options[0], .write_cache.synced]' "$OUT")" = '["hidden",4096,true,"-s",true]' ] ||
			{ cat "$OUT"; false; }
		sim_teardown
	done
}

@test "a drive whose reads pay at 4096 with a read cache of 8 and of 64 MiB, judged twice in a row: each pass reads a place of its own, and 4096 exactly both times" {
	local cache k
	for cache in 8388608 67108864; do
		# 64 GiB, the most that places are drawn from: on 8 GiB, a run's first 200 MiB or so fall on what
		# the cache still holds of the run before about 3% of the time, by the sizes, and the rows that read
		# it run from the cache in that pass alone, which no later pass undoes
		sim_drive 4096 0 300 --read-cache="$cache" --size=68719476736
		# the drive keeps what the first run read for the second, as a real one does
		for k in 1 2; do
			# a noisy minute in CI once left the answer a bound (noise 11%), which a second run pins down, and
			# once slowed the probe's reads again as much as its first read, which showed no cache (noise 6%)
			sv_past_noise hidden:4096:0:cache -x -j -- "$SIM_LOOP"
			expect_status 0
			[ "$(jq -c '[.verdict, .granularity, .read_cache.served, .sweep.placing.fresh, .sweep.placing.reused]' "$OUT")" = \
				'["hidden",4096,true,true,false]' ] || { cat "$OUT"; false; }
			[ "$(jq .passes "$OUT")" -lt 20 ]
			# one place a pass, each its own
			[ "$(jq '.sweep.places | length' "$OUT")" = "$(jq .passes "$OUT")" ]
			[ "$(jq '.sweep.places | unique | length' "$OUT")" = "$(jq .passes "$OUT")" ]
			jq '.sweep.places[0]' "$OUT" >>"$T/first-places"
		done
		sv_past_noise hidden:4096:0:cache -x -- "$SIM_LOOP"
		expect_status 0
		[ "$(head -n 1 "$OUT")" = "verdict: hidden 4096-byte physical sectors behind 512-byte logical ones" ] || { cat "$OUT"; false; }
		grep -Eq "^sweep: $(sweep_pattern "$OUT" "$SIM_LOOP"), each pass reading a place of its own: PLACE [0-9]" "$OUT" ||
			{ cat "$OUT"; false; }
		grep -qx "read cache: the row of size 512 at offset 0, read again at once, ran [0-9.]* times as fast as the first time: the drive serves reads again from a read cache. Every pass read bytes that no earlier step of this run had read, so no row was read from what this run's reads left in it; the places are drawn at random, so an earlier run's are most likely elsewhere." "$OUT" ||
			{ cat "$OUT"; false; }
		sim_teardown
	done
	# each run draws where it begins: four runs that all began at one place of 65536 would be chance
	[ "$(sort -u "$T/first-places" | wc -l)" -gt 1 ]

	# without a cache the same reads find the drive's sector, the first row read again no faster
	sim_drive 4096 0 300
	sv_past_noise hidden:4096:0 -x -j -- "$SIM_LOOP"
	expect_status 0
	[ "$(jq -c '[.verdict, .granularity, .read_cache.served]' "$OUT")" = '["hidden",4096,false]' ] || { cat "$OUT"; false; }
}

@test "a drive of 64 MiB with a 64 MiB read cache holds one pass at a time: run mode reads places again, names the cache, never says none, and stops" {
	local cmd
	sim_drive 4096 0 300 --read-cache=67108864 --size=67108864
	sv -x -j -- "$SIM_LOOP"
	expect_status 0
	[ "$(jq -c '[.verdict, .reason.code, .read_cache.served, .settle.kind, .sweep.placing.reused, .sweep.placing.stopped_for_cache]' "$OUT")" = \
		'["inconclusive","read_cache",true,"past_cache",true,true]' ] || { cat "$OUT"; false; }
	# a pass of the default -t 1m would not fit laid out row after row
	[ "$(jq .sweep.placing.shortened_to "$OUT")" = 524288 ]
	# the totals that the short sweep chose from what its rows cost, each at most the 512k that fits
	jq -e '.sweep.sized.segments | all(.total <= 524288)' "$OUT" >/dev/null || { cat "$OUT"; false; }
	cmd=$(jq -r '.settle.command | join(" ")' "$OUT")
	[ "$cmd" = "sekto-verdict -x -- -r -w -s -l 512 -h 32k$(advised_total "$OUT") $SIM_LOOP" ] || { echo "$cmd"; false; }
	# mounted anew: a cache that the first run filled whole leaves no byte cold for the probe to find it by
	sim_teardown
	sim_drive 4096 0 300 --read-cache=67108864 --size=67108864
	sv -x -- "$SIM_LOOP"
	expect_status 0
	[ "$(head -n 1 "$OUT")" = "verdict: inconclusive" ] || { cat "$OUT"; false; }
	grep -q "read again at once, ran [0-9.]* times as fast as the first time: the drive serves reads again from a read cache" "$OUT"
	grep -Eq "^sweep: $(sweep_pattern "$OUT" "$SIM_LOOP"), each pass at a place: PLACE .*; the device had no fresh room left for every step, so later steps read again the places read longest ago$" "$OUT" ||
		{ cat "$OUT"; false; }
	grep -Eq "^run: stopped after 3 passes \([0-9]+ (ms|s|min)\): the drive's read cache serves again what they read, and no further pass can read past it$" "$OUT" ||
		{ cat "$OUT"; false; }
	grep -Eqx "To measure past the cache, sweep the whole disk with reads written back, whose synced writes reach the medium whatever the cache holds \(each transfer writes back the bytes it has just read\): sekto-verdict -x -- -r -w -s -l 512 -h 32k$(advised_total_pattern "$OUT") $SIM_LOOP" "$OUT" ||
		{ cat "$OUT"; false; }
}

# Prints the synced write-back of the disk that the verdict in $OUT, of run mode's reads over the
# simulated drive, advises: after no cost in reads, or where a read cache left the reads open; nothing
# where other work on the machine left them open, for a reason that the verdict gives, or where reads
# paid at a boundary of at least 4096 bytes, the bound that noise leaves of the drive's 4096. Fails,
# showing the verdict, where it gives a granularity, any other penalty, or none without that advice.
# It says so by its status, as errexit does not reach into the command substitution that takes what
# it prints.
advised_write_back() {
	[ "$(jq .granularity "$OUT")" = null ] || { cat "$OUT" >&2; return 1; }
	case $(jq -r '[.verdict, .reason.code // "-"] | join(" ")' "$OUT") in
	"hidden -")
		[ "$(jq -c '[.granularity_at_least, .misalignment]' "$OUT")" = '[4096,0]' ] || { cat "$OUT" >&2; return 1; }
		;;
	"none -")
		[ "$(jq -c '[.summary, .granularity_unknown, .advice.kind]' "$OUT")" = \
			'["no cost in reads at any offset that was tried","reads","uncleared"]' ] || { cat "$OUT" >&2; return 1; }
		jq -r '.advice.write_back_check | join(" ")' "$OUT"
		;;
	"inconclusive read_cache")
		[ "$(jq -r .settle.kind "$OUT")" = past_cache ] || { cat "$OUT" >&2; return 1; }
		jq -r '.settle.command | join(" ")' "$OUT"
		;;
	inconclusive\ *)
		[ -n "$(jq -r '.reason.text // ""' "$OUT")" ] || { cat "$OUT" >&2; return 1; }
		;;
	*) cat "$OUT" >&2; return 1 ;;
	esac
}

@test "a drive that pays at 4096 behind a 64 MiB read cache that reads 256 KiB ahead: run mode's reads claim no sector size, or 4096 where they paid (at least 4096 where noise blurs the rows), and advise the synced write-back, which finds 4096 exactly; -a records no other granularity" {
	local advised cmd verdict
	# 64 GiB, so that each run's places seldom fall on what the cache holds of the run before, as above
	sim_drive 4096 0 300 --read-cache=67108864 --read-ahead=262144 --size=68719476736
	sv -x -j -- "$SIM_LOOP"
	expect_status 0
	# the write-back of the whole disk, with the sizes of the sweep that run mode chose and its largest total
	[ "$(jq -c '.sweep.options[0:2]' "$OUT")" = '["-h","32k"]' ] || { cat "$OUT"; false; }
	cmd="sekto-verdict -x -- -r -w -s -l 512 -h 32k$(advised_total "$OUT") $SIM_LOOP"
	# each pass reads bytes of its own, so a row's first transfer misses the cache, and the rows of 16 and
	# 32 KiB, whose transfers lie further apart, outrun the read-ahead: reads that pay show the sector as
	# truly as writes; else they claim none
	if [ "$(jq -c '[.verdict, .granularity, .misalignment]' "$OUT")" != '["hidden",4096,0]' ]; then
		advised=$(advised_write_back)
		[ -z "$advised" ] || [ "$advised" = "$cmd" ] || { echo "advised: $advised"; false; }
	fi

	# the text: reads that ran alike, why they cannot show the sector, and the write-back of the disk
	sv -x -- "$SIM_LOOP"
	expect_status 0
	run ! grep -E "is the granularity|granularity as far as" "$OUT"
	case $(head -n 1 "$OUT") in
	"verdict: no cost in reads at any offset that was tried")
		grep -q "^Reads ran alike at every offset that was tried, each as fast as offset 0 of its size within the noise (reads, [0-9]* passes, noise [^)]*), and that shows no granularity: a drive that reads ahead, or keeps whole physical sectors in its cache, serves a read that starts off a physical sector as fast as one on it, so reads cannot show its physical sector; the synced write-back can" "$OUT" ||
			{ cat "$OUT"; false; }
		grep -qx "advice: reads cannot show the physical sector: until reads written back show it, align partitions on 1 MiB and use a file system block size of at least 4096 bytes, which suit the 4096-byte physical sectors that drives most often hide." "$OUT"
		grep -Eqx "To clear writes on a disk that holds data, sweep the whole disk with reads written back: sekto-verdict -x -- -r -w -s -l 512 -h 32k$(advised_total_pattern "$OUT") $SIM_LOOP" "$OUT"
		grep -q "; the sweep is refused while anything on the disk is mounted or in use" "$OUT"
		grep -q "^tools: for 4096 bytes, the safe choice while no write that reached the medium has shown the physical sector: .*; mkfs.ext4 -b 4096;" "$OUT"
		;;
	"verdict: inconclusive")
		# a cache found, with the sweep past it; or other work on the machine, as the text says
		grep -Eq "^To measure past the cache, sweep the whole disk with reads written back, whose synced writes reach the medium whatever the cache holds \(each transfer writes back the bytes it has just read\): sekto-verdict -x -- -r -w -s -l 512 -h 32k$(advised_total_pattern "$OUT") $SIM_LOOP$|as other work on the machine|^To settle it, run again, which draws other places to read: " "$OUT" ||
			{ cat "$OUT"; false; }
		;;
	"verdict: hidden 4096-byte physical sectors behind 512-byte logical ones" | \
	"verdict: hidden physical sectors of at least 4096 bytes behind 512-byte logical ones") ;;
	*) cat "$OUT"; false ;;
	esac

	# the write-back as advised, in JSON: the drive's sector exactly
	sv -j ${cmd#sekto-verdict }
	expect_status 0
	[ "$(jq -c '[.verdict, .granularity, .granularity_at_least, .misalignment, .mode, .write_back, .settled]' "$OUT")" = \
		'["hidden",4096,4096,0,"readwrite",true,true]' ] || { cat "$OUT"; false; }

	# -a reads alone: its record of the drive gives no granularity, and its summary no size
	sv -a -j "$SIM_LOOP"
	expect_status 0
	case $(jq -c '[.disks[] | [.device, .judged, .verdict.granularity]]' "$OUT") in
	"[[\"$SIM_LOOP\",true,null]]")
		jq ".disks[0].verdict" "$OUT" >"$T/disk.json"
		OUT=$T/disk.json advised_write_back >/dev/null
		;;
	"[[\"$SIM_LOOP\",true,4096]]") ;;
	*) cat "$OUT"; false ;;
	esac
	sv -a "$SIM_LOOP"
	expect_status 0
	verdict=$(sed -n '/^summary: /,$p' "$OUT" | awk -F '  +' -v d="$SIM_LOOP" '$1 == d { print $4 }')
	[[ "$verdict" == "no cost in reads at any offset that was tried" || "$verdict" == inconclusive ||
		"$verdict" == "hidden 4096-byte physical sectors behind 512-byte logical ones" ||
		"$verdict" == "hidden physical sectors of at least 4096 bytes behind 512-byte logical ones" ]] ||
		{ cat "$OUT"; false; }
}

@test "a read cache that still holds, from an earlier run, two rows of a run's first pass: run mode stops after five passes, inconclusive, names the row that ran farthest ahead and says to run again" {
	# the drive serves the rows of 4096 at 2048 and of 8192 at 0, one after the other in a pass, from its
	# cache in their first two sweeps: the short one before the passes, and the first pass; at 1.6 ms a
	# sector the medium is slow enough beside a cache's hit that a busy machine leaves them far faster
	sim_drive 4096 0 1600 --read-cache=67108864 --held=4096:2048:2,8192:0:2
	sv -x -j -- -l 512 -h 8k -t 128k "$SIM_LOOP"
	expect_status 0
	case $(jq -c '[.verdict, .passes, .settled, .reason.code, .reason.row, .read_cache.served, .sweep.placing.stopped_for_held_rows, .settle.kind]' "$OUT") in
	'["inconclusive",5,false,"cache_held",{"size":4096,"offset":2048},true,true,"again"]' | \
	'["inconclusive",5,false,"cache_held",{"size":8192,"offset":0},true,true,"again"]') ;;
	*) cat "$OUT"; false ;;
	esac
	# pass 1 ran both from the cache, far faster than any other pass
	[ "$(jq '[.rows[] | select((.size == 4096 and .offset == 2048) or (.size == 8192 and .offset == 0)) |
		.tps[0] >= 2 * (.tps[1:] | max)] == [true, true]' "$OUT")" = true ] || { cat "$OUT"; false; }

	sim_teardown
	sim_drive 4096 0 1600 --read-cache=67108864 --held=4096:2048:2,8192:0:2
	sv -x -- -l 512 -h 8k -t 128k "$SIM_LOOP"
	expect_status 0
	[ "$(head -n 1 "$OUT")" = "verdict: inconclusive" ] || { cat "$OUT"; false; }
	grep -Eqx "Some rows ran far faster in one pass than in any other \(reads, 5 passes, noise (under )?[0-9.]+%\): the row of size (4096 at offset 2048|8192 at offset 0) ran [0-9.]+ times as fast in one pass as in any other, as [0-9]+ other rows? ran at least 2.0 times as fast in the same pass: most likely the drive's read cache held their bytes in that pass, as an earlier run's reads can leave a place in it, and no later pass can outrun a cache." "$OUT" ||
		{ cat "$OUT"; false; }
	grep -qx "To settle it, run again, which draws other places to read: sekto-verdict -x -- -l 512 -h 8k -t 128k $SIM_LOOP" "$OUT" || { cat "$OUT"; false; }
	# the rows that ran far faster once are slower in every other pass, which is no other work's doing
	grep -Eqx "disturbed: [0-9]+ of 15 rows ran far slower in some passes than in their fastest: [0-9]+ that ran far faster in one pass, most likely from the drive's read cache(, and [0-9]+ more, as other work on the machine makes them)?\." "$OUT" ||
		{ cat "$OUT"; false; }
	grep -Eqx "read cache: the row of size 512 at offset 0, read again at once, ran [0-9.]+ times as fast as the first time: the drive serves reads again from a read cache. Every pass read bytes that no earlier step of this run had read, so no row was read from what this run's reads left in it; but an earlier run's reads most likely left there bytes that one pass read." "$OUT" ||
		{ cat "$OUT"; false; }
	grep -Eqx "run: stopped after 5 passes \([0-9]+ (ms|s|min)\): rows ran far faster in one pass than in any other, most likely from the drive's read cache, and no further pass can outweigh them" "$OUT" ||
		{ cat "$OUT"; false; }
}
