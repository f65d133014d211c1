#!/usr/bin/env bats
# Known answers: sekto-verdict on a simulated drive whose physical sector size
# and start are known, each sweep a real one through the kernel (sekto, loop
# device, FUSE). The sweeps start at the sector size, so that the first row of
# each pass, which ran up to 15% faster than the rest here, stands alone in its
# group and is compared with nothing. Each case takes passes until the answer
# settles, each row judged by its fastest: on a shared machine a stall of a few
# milliseconds can slow a short row in most of its passes, and five fixed
# passes were sometimes too few to clear the noise that other work made.

load common
load sim

# Checks the JSON verdict in $OUT against "verdict granularity at_least
# misalignment mode", from passes that settled it, three at the least.
expect_json() {
	local got
	[ "$(jq .format "$OUT")" = 2 ] || { cat "$OUT"; false; }
	got=$(jq -r '[.verdict, (.granularity // "null"), .granularity_at_least, .misalignment, .mode] | join(" ")' "$OUT")
	[ "$got" = "$1" ] || { echo "got: $got, wanted: $1"; cat "$OUT"; false; }
	[ "$(jq '.settled and .passes >= 3' "$OUT")" = true ] || { cat "$OUT"; false; }
}

# Runs a sweep with the options given until its answer settles, in JSON with
# the tables kept, then judges the kept tables again as text and as JSON: the
# run's headline must be the one given, the tables' verdict the run's, and
# the text and that JSON must state the same findings. A run that other work
# left short of the answer (inconclusive, or a bound where the size was wanted
# exactly) is taken again: beside a busy process one run in a dozen of the
# sweep to 4096 found noise of 8% and said so, which is no fault.
# The run's JSON stays in $T/last.json.
known_answer() {
	local json=$1 headline=$2 dir="$T/kept-$RANDOM" want=($1)
	shift 2
	if [ "${want[0]}" = inconclusive ]; then
		sv -x -k "$dir" -j -- "$@" "$SIM_LOOP"
	else
		# a bound is short only of a size wanted exactly; where no penalty was wanted it is wrong
		sv_past_noise $([ "${want[0]}" = none ] || [ "${want[1]}" = null ] || echo "${want[0]}:${want[1]}:${want[3]}") \
			-x -k "$dir" -j -- "$@" "$SIM_LOOP"
	fi
	expect_status 0
	expect_json "$json"
	[ "$(jq -r .summary "$OUT")" = "$headline" ] || { cat "$OUT"; false; }
	[ "$(jq -r .device "$OUT")" = "$SIM_LOOP" ]
	[ "$(jq '.rows | length' "$OUT")" -gt 0 ]
	cp "$OUT" "$T/last.json"
	# a loop device has no drive of its own to name; the version is the one the build carries
	[ "$(jq -c '[.reported.model, .reported.firmware, .reported.rotational]' "$OUT")" = '[null,null,null]' ]
	[ "$(jq -r .tool.version "$OUT")" = "$(sed -n 's/^project(sekto VERSION \([^ )]*\).*/\1/p' "$BATS_TEST_DIRNAME/../../CMakeLists.txt")" ]
	# the tables do not say how they were measured, which an all-clear may rest on; the verdict is the same
	sv -j -d "$SIM_LOOP" "$dir"/pass-*.txt
	cp "$OUT" "$T/again.json"
	[ "$(jq -c '[.verdict, .granularity_at_least, .misalignment]' "$T/again.json")" = \
		"$(jq -c '[.verdict, .granularity_at_least, .misalignment]' "$T/last.json")" ]
	sv -d "$SIM_LOOP" "$dir"/pass-*.txt
	expect_status 0
	[ "$(head -n 1 "$OUT")" = "verdict: $(jq -r .summary "$T/again.json")" ] || { cat "$OUT"; false; }
	grep -q "It names no drive: no model and no ident\.$" "$OUT"
	"$AGREE" "$OUT" "$T/again.json" || { cat "$OUT" "$T/again.json"; false; }
}

# The known answer in each of the three modes: reads, writes and write-backs.
in_every_mode() {
	local answer=$1 headline=$2
	shift 2
	known_answer "$answer read" "$headline" "$@"
	known_answer "$answer write" "$headline" -w "$@"
	known_answer "$answer readwrite" "$headline" -r -w "$@"
}

@test "requests reach the simulated drive with exactly the offsets and sizes that sekto asked for" {
	SIM_LOG="$T/requests"
	sim_drive 4096 0
	sk -w -l 4096 -h 4096 -t 8k "$SIM_LOOP"
	expect_status 0
	sk -l 8192 -h 8192 -t 16k "$SIM_LOOP"
	expect_status 0
	cat >"$T/want" <<-'LOG'
		write 4096 0
		write 4096 16384
		write 4096 512
		write 4096 16896
		write 4096 1024
		write 4096 17408
		write 4096 2048
		write 4096 18432
		read 8192 0
		read 8192 32768
		read 8192 512
		read 8192 33280
		read 8192 1024
		read 8192 33792
		read 8192 2048
		read 8192 34816
		read 8192 4096
		read 8192 36864
	LOG
	diff -u "$T/want" "$T/requests"
}

@test "512e: reads, writes and write-backs find 4096-byte sectors behind 512; a small sweep gives a bound" {
	sim_drive 4096 0
	in_every_mode "hidden 4096 4096 0" "hidden 4096-byte physical sectors behind 512-byte logical ones" \
		-l 512 -h 8192 -t 64k
	[ "$(jq .reported.physical "$T/last.json")" = 512 ]
	# no offset of 4096 or more is tried below -h 8192, so only the rows of 4096 pay, and the small rows'
	# speeds tell the answer from larger sectors at other starts: at 1600 us a sector the kernel's share
	# of each transfer left noise of up to 7% here on a quiet machine, and at 4000 us at most 1.5%
	sim_teardown
	sim_drive 4096 0 4000
	known_answer "hidden null 4096 0 read" \
		"hidden physical sectors of at least 4096 bytes behind 512-byte logical ones" -l 512 -h 4096 -t 64k
	# judged from the tables, which say nothing of where they were read: past what a sweep of them from byte 0 reads
	grep -qx "To settle it: sekto -l 4k -h 8k -t 64k -o 1m $SIM_LOOP" "$OUT" || { cat "$OUT"; false; }
	# run mode's own: past the last place that its passes read
	place=$(jq -r '.settle.command[-2]' "$T/last.json")
	[ "$(jq -r '.settle.command[-3]' "$T/last.json")" = -o ] && [[ $place == *m ]] || { cat "$T/last.json"; false; }
	[ $((${place%m} * 1048576)) -gt "$(jq '.sweep.places[-1]' "$T/last.json")" ] ||
		[ $((${place%m} * 1048576)) -lt "$(jq '.sweep.places[0]' "$T/last.json")" ]
}

@test "an SSD-like 16 KiB page is found with a larger -h" {
	sim_drive 16384 0
	known_answer "hidden 16384 16384 0 read" "hidden 16384-byte physical sectors behind 512-byte logical ones" \
		-l 512 -h 32768 -t 128k
	known_answer "hidden 16384 16384 0 write" "hidden 16384-byte physical sectors behind 512-byte logical ones" \
		-w -l 512 -h 32768 -t 128k
}

@test "a partition 3584 bytes past a 4096-byte boundary is misaligned by 3584 in every mode" {
	sim_drive 4096 3584
	in_every_mode "misaligned 4096 4096 3584" "misaligned by 3584 bytes from 4096-byte physical sectors" \
		-l 512 -h 8192 -t 64k
	[ "$(jq .reported.partition_start "$T/last.json")" = 3584 ]
	# offset 512 falls on the boundary: the sweep did show what this start costs
	grep -q "^It is a loop device that starts 3584 bytes into $MNT/disk\.$" "$OUT" || { cat "$OUT"; false; }
	! grep -q "cannot show such a start" "$OUT"
}

@test "a drive without a penalty: no run of several finds one, and each settles on none, taken again where noise left it open: reads claim no sector size, synced writes and write-backs give the logical one" {
	repeats_for_the_odds
	# a transfer touches up to 16 sectors of 512 bytes here, so each costs less
	sim_drive 512 0 400
	for run in 1 2 3; do
		known_answer "none null 512 0 read" "no cost in reads at any offset that was tried" -r -l 512 -h 8192 -t 128k
		[ "$(jq -r '[.granularity_unknown, .advice.kind] | join(" ")' "$T/last.json")" = "reads uncleared" ]
		# run mode syncs the writes, which then pay wherever they cover a physical sector in part
		known_answer "none 512 512 0 write" "no penalty at any offset that was tried" -w -l 512 -h 8192 -t 128k
		[ "$(jq -r '[.sweep.options[0], .write_cache.synced, .advice.kind] | map(tostring) | join(" ")' "$T/last.json")" = \
			"-s true no_cost" ]
	done
	# and so does the synced write-back that reads advise
	known_answer "none 512 512 0 readwrite" "no penalty at any offset that was tried" -r -w -l 512 -h 8192 -t 128k
	[ "$(jq -r '[.sweep.options[0], .write_back, .write_cache.synced, .advice.kind] | map(tostring) | join(" ")' "$T/last.json")" = \
		"-s true true no_cost" ]
}

@test "a sweep to 32 KiB, whose large transfers pay little for the extra sector, still pins 4096 exactly" {
	# 400 us a sector keeps a pass of -t 1m to about 6 s
	sim_drive 4096 0 400
	sv_past_noise hidden:4096:0 -x -j -- -h 32k -t 1m "$SIM_LOOP"
	expect_status 0
	expect_json "hidden 4096 4096 0 read"
	# the row of 32768 at 512 touches 9 sectors instead of 8: about 11% slower, and called so
	[ "$(jq '.rows[] | select(.size == 32768 and .offset == 512) | .relative > 0.83 and .relative < 0.95' "$OUT")" = true ]
	[ "$(jq '.penalty_per_sector > 0.5 and .misfit < 4' "$OUT")" = true ]
}

# Succeeds when run mode $1 has a sekto running; sets child to it.
pass_under_way() { child=$(pgrep -P "$1" -x sekto); }

@test "SIGTERM, and SIGINT on a terminal, stop run mode at once: its sekto with it, only whole tables kept" {
	sim_drive 4096 0
	local sig dir bg vpid child
	for sig in TERM INT; do
		dir="$T/kept-$sig"
		# a write test: the pass that is stopped must stop writing
		if [ "$sig" = INT ]; then
			# a background job starts with SIGINT ignored; a foreground one, as at ^C, does not
			env --default-signal=INT "$PTYRUN" -e sekto-verdict -x -n 5 -k "$dir" -- -w -l 512 -h 4096 -t 64k "$SIM_LOOP" \
				>"$T/screen" </dev/null &
		else
			sekto-verdict -x -n 5 -k "$dir" -- -w -l 512 -h 4096 -t 64k "$SIM_LOOP" >"$OUT" 2>"$ERR" </dev/null &
		fi
		bg=$!
		wait_until test -f "$dir/pass-1.txt"
		vpid=$bg
		[ "$sig" = TERM ] || vpid=$(pgrep -P "$bg" -x sekto-verdict)
		# the second pass under way
		wait_until pass_under_way "$vpid" || { echo "no pass under way"; false; }
		kill -"$sig" "$vpid"
		status=0
		wait "$bg" || status=$?
		# sekto-verdict passed the stop on and waited for its pass to end
		! kill -0 "$child" 2>/dev/null || { echo "sekto $child outlived sekto-verdict"; false; }
		# death by the signal; ptyrun, like a shell, says so as 128 + n
		expect_status $([ "$sig" = TERM ] && echo 143 || echo 130)
		ls "$dir" >"$T/kept"
		grep -qx 'pass-1.txt' "$T/kept"
		run ! grep -v -x 'pass-[1-5].txt' "$T/kept"
		# the kept tables read back whole, and the stopped pass is not among them
		sv -j "$dir"/pass-*.txt
		expect_status 0
		expect_err ""
		[ "$(jq .passes "$OUT")" = "$(wc -l <"$T/kept")" ]
	done
	grep -Eq "^pass 2 of 5 \(the last took [0-9]+ (s|ms|µs); about [0-9]+ (s|ms|µs) to go\)" "$T/screen" || { cat -v "$T/screen"; false; }
}

@test "run mode without -h sweeps far enough to pin an 8192-byte drive exactly, and says what it ran" {
	sim_drive 8192 0 400
	sv_past_noise hidden:8192:0 -x -j -- -t 512k "$SIM_LOOP"
	expect_status 0
	expect_json "hidden 8192 8192 0 read"
	[ "$(jq -c .sweep.options "$OUT")" = '["-h","32k","-t","512k"]' ]
	[ "$(jq .sweep.maxsize "$OUT")" = 32768 ]
}

@test "a start 1536 past a 4096-byte boundary slows one row of the sweep alone: no verdict rests on it, and the row and the start are named" {
	# no swept offset puts a transfer on the boundary, and only 2048 at 1024 crosses one where its peers do not
	sim_drive 4096 1536
	known_answer "inconclusive null 512 0 read" "inconclusive" -l 512 -h 8192 -t 64k
	# no other row is slow; under the noise of a loaded machine, one may be too close to it to tell
	[ "$(jq '[.rows[] | select(.class == "slow") | [.size, .offset]]' -c "$T/last.json")" = '[[2048,1024]]' ] ||
		{ jq -c '.rows[] | [.size, .offset, .class]' "$T/last.json"; false; }
	local said
	said=$(sed -n 2p "$OUT")
	[[ "$said" =~ ^"One row alone would decide ("[0-9]+" passes, noise "(under\ 1|[0-9]+)"%): only the row of size 2048 at offset 1024 tells 4096-byte physical sectors with the start 1536 bytes past a boundary from no penalty: it runs slower than no penalty would give, as other work on the machine can make one row run, while a penalty of the drive slows a pattern of rows."$ ]] ||
		{ echo "$said"; false; }
	grep -qx "To settle it, measure again while the machine does nothing else: sekto-verdict -x -- -l 512 -h 8k -t 64k $SIM_LOOP" "$OUT"
	# and where the device starts, which a sweep of the disk settles
	grep -q "^It is a loop device that starts 1536 bytes into $MNT/disk\. That start is no multiple of 4096 bytes" "$OUT" || { cat "$OUT"; false; }
}
