#!/usr/bin/env bats
# Run mode without -n takes passes until the answer settles, three at the
# least, or until its time budget (-b) would run out, and says which. A busy
# machine beside it makes no verdict: a shell loop keeps one core busy while
# real sweeps run through the simulated drive and a loop device.

load common
load sim

# Keeps one core busy until the test ends; a program of its own (sh), not a
# subshell, so that it carries the test's mark and goes with it. Its output is
# no test's.
busy() {
	sh -c 'while :; do :; done' >/dev/null 2>&1 3>&- &
}

# A pass of a drive with 4096-byte sectors behind 512, pass $1; with $2, the
# row of 8192 at 4096, one that runs at full speed, at half speed.
table_512e() {
	local p=$1 half=${2:-}
	cat <<-EOF
		   count    size  offset    step        msec     tps    kBps

		      64    4096       0   16384          10    640$p   25600
		      64    4096     512   16384          20    320$p   12800
		      64    4096    1024   16384          20    321$p   12840
		      64    4096    2048   16384          20    319$p   12760

		      32    8192       0   32768          11    290$p   23200
		      32    8192     512   32768          14    230$p   18400
		      32    8192    1024   32768          14    231$p   18480
		      32    8192    2048   32768          14    229$p   18320
	EOF
	if [ -n "$half" ]; then
		echo "      32    8192    4096   32768          22    145$p   11600"
	else
		echo "      32    8192    4096   32768          11    291$p   23280"
	fi
}

# A copy of sekto-verdict beside a stand-in for sekto that prints, in its
# k-th run, the table in $FAKE/pass-k (the last one when there are fewer),
# after sleeping $1 seconds.
fake_sekto() {
	FAKE=$(mktemp -d "$T/fake.XXXXXX")
	cp "$VERDICT" "$FAKE/sekto-verdict"
	cat >"$FAKE/sekto" <<-EOF
		#!/bin/sh
		k=\$((\$(cat "$FAKE/runs" 2>/dev/null || echo 0) + 1))
		echo \$k >"$FAKE/runs"
		sleep $1
		[ -f "$FAKE/pass-\$k" ] || k=\$(ls "$FAKE" | grep -c '^pass-')
		cat "$FAKE/pass-\$k"
	EOF
	chmod 755 "$FAKE/sekto"
}

@test "run mode settles after three clean passes, and after a fourth where one row ran at full speed in one pass of three" {
	fake_sekto 0
	for k in 1 2 3; do table_512e $k >"$FAKE/pass-$k"; done
	status=0
	"$FAKE/sekto-verdict" -x -j -- /dev/sdz >"$OUT" 2>"$ERR" </dev/null || status=$?
	expect_status 0
	[ "$(jq -c '[.verdict, .granularity, .passes, .settled, .disturbed_rows]' "$OUT")" = '["hidden",4096,3,true,0]' ]
	[ "$(cat "$FAKE/runs")" = 3 ]

	# the row of 8192 at 4096 at half speed in passes 1 and 2: by its third pass alone it runs at full speed
	rm "$FAKE/runs"
	for k in 1 2; do table_512e $k half >"$FAKE/pass-$k"; done
	for k in 3 4 5; do table_512e $k >"$FAKE/pass-$k"; done
	status=0
	"$FAKE/sekto-verdict" -x -- /dev/sdz >"$OUT" 2>"$ERR" </dev/null || status=$?
	expect_status 0
	head -n 1 "$OUT" | grep -qx 'verdict: hidden 4096-byte physical sectors behind 512-byte logical ones'
	grep -Eqx 'run: settled after 4 passes \([0-9]+ (s|ms|µs)\)' "$OUT"
	grep -qx 'disturbed: 1 of 9 rows ran far slower in some passes than in their fastest, as other work on the machine makes them; each row is judged by its fastest pass, and a quieter machine gives a surer answer.' "$OUT"

	# on a terminal, each pass says why it is taken
	rm "$FAKE/runs"
	status=0
	"$PTYRUN" -e "$FAKE/sekto-verdict" -x -- /dev/sdz >"$T/screen" </dev/null || status=$?
	expect_status 0
	# how long a pass took is the machine's
	tr -d '\r' <"$T/screen" | grep '^pass ' | sed -E 's/took [0-9]+ (s|ms|µs);/took N s;/' >"$T/passes"
	cat >"$T/want" <<-'EOF'
		pass 1, and more until the answer settles (at least 3, for up to 5 min)
		pass 2, as only 1 pass was measured, fewer than the 3 that show the noise (the last took N s; up to 5 min left)
		pass 3, as only 2 passes were measured, fewer than the 3 that show the noise (the last took N s; up to 5 min left)
		pass 4, as the row of size 8192 at offset 4096 is disturbed: 2 of its 3 passes ran up to 50% slower than its fastest, which no other pass confirms (the last took N s; up to 5 min left)
	EOF
	diff -u "$T/want" "$T/passes"

	# with -n, exactly that many passes, judged by their fastest
	rm "$FAKE/runs"
	status=0
	"$FAKE/sekto-verdict" -x -n 3 -j -- /dev/sdz >"$OUT" 2>"$ERR" </dev/null || status=$?
	expect_status 0
	[ "$(jq -c '[.verdict, .granularity, .passes, .settled, .disturbed_rows]' "$OUT")" = '["hidden",4096,3,null,1]' ]
}

@test "with a small budget run mode stops when the next pass would overrun it: not settled, inconclusive" {
	fake_sekto 0.7
	table_512e 1 >"$FAKE/pass-1"
	status=0
	"$FAKE/sekto-verdict" -x -b 1 -- /dev/sdz >"$OUT" 2>"$ERR" </dev/null || status=$?
	expect_status 0
	[ "$(cat "$FAKE/runs")" = 1 ]
	head -n 1 "$OUT" | grep -qx 'verdict: inconclusive'
	grep -qx 'The passes did not settle (reads, 1 pass, noise unknown): only 1 pass was measured, fewer than the 3 that show the noise.' "$OUT"
	grep -qx 'To settle it, give them more time or a quieter machine: sekto-verdict -x -b 10m -- -h 32k -t 1m /dev/sdz' "$OUT"
	grep -Eqx 'run: not settled after 1 pass \([0-9]+ (s|ms|µs)\): inconclusive' "$OUT"
}

@test "on the simulated drive, run mode stops at three passes unless a row's fastest pass stands alone, and a row slowed in two passes takes more" {
	sim_drive 4096 0 400
	sv -x -j -- -l 512 -h 8k -t 128k "$SIM_LOOP"
	expect_status 0
	# on a loaded machine the noise can leave 8192 fitting as well: a bound of 4096, never another answer
	case $(jq -c '[.verdict, .granularity, .granularity_at_least, .misalignment, .settled]' "$OUT") in
	'["hidden",4096,4096,0,true]' | '["hidden",null,4096,0,true]') ;;
	*) cat "$OUT"; false ;;
	esac
	# a busy machine may leave a row's fastest of the first three passes alone, every other more than the
	# least noise (2%, so 4.24% apart) below it; without one, no pass beyond the third
	[ "$(jq '.passes == 3 or any(.rows[]; .tps[0:3] | sort | .[2] * (1 - 0.0424) > .[1])' "$OUT")" = true ] ||
		{ cat "$OUT"; false; }
	sim_teardown

	# the row of 1024 at 512 at a quarter speed in its first three sweeps: the short one that looks
	# for a read cache before the passes, and the first two passes
	SIM_DISTURB=1024:512:3 sim_drive 4096 0 400
	sv -x -j -- -l 512 -h 8k -t 128k "$SIM_LOOP"
	expect_status 0
	case $(jq -c '[.verdict, .granularity, .granularity_at_least, .misalignment, .settled, .passes > 3]' "$OUT") in
	'["hidden",4096,4096,0,true,true]' | '["hidden",null,4096,0,true,true]') ;;
	*) cat "$OUT"; false ;;
	esac
	[ "$(jq '.rows[] | select(.size == 1024 and .offset == 512) | .disturbed' "$OUT")" = true ] || { cat "$OUT"; false; }
}

@test "a busy core beside the simulated drive: run mode's defaults never judge a flat drive penalised, and find 4096 every time" {
	repeats_for_the_odds
	busy
	sim_drive 512 0 400
	for run in 1 2 3 4 5; do
		sv -x -j -- -l 512 -h 8k -t 128k "$SIM_LOOP"
		expect_status 0
		[ "$(jq -r .verdict "$OUT")" = none ] || [ "$(jq -r .verdict "$OUT")" = inconclusive ] || { cat "$OUT"; false; }
	done
	sim_teardown
	sim_drive 4096 0 400
	for run in 1 2 3 4 5; do
		sv -x -j -- -l 512 -h 8k -t 128k "$SIM_LOOP"
		expect_status 0
		[ "$(jq -c '[.verdict, .granularity]' "$OUT")" = '["hidden",4096]' ] || { cat "$OUT"; false; }
	done
}

@test "a busy core beside a loop device over a cached file: ten runs of run mode's defaults, and of five passes, none misaligned, none hidden below the page" {
	repeats_for_the_odds
	need_root "loop devices need root"
	busy
	local dev
	dev=$(make_loop 64M 512) || skip "losetup cannot attach a loop device here"
	LOOPS+=("$dev")
	# every page that the sweeps read, at whatever place, is in the cache, none a hole
	dd if=/dev/zero of="$dev" bs=1M count=64 oflag=direct status=none
	# Each pass lays its rows out one after another, so a row reads memory that the rows before it did not
	# warm: a transfer across a page of the cache then costs the page's second look-up, which a busy core
	# can make show. So no offset may be blamed, and no boundary below the page's 4096 bytes.
	for run in $(seq 10); do
		sv -x -j -- "$dev"
		expect_status 0
		case $(jq -c '[.verdict, .granularity_at_least, .misalignment]' "$OUT") in
		'["none",512,0]' | '["inconclusive",'*',0]' | '["hidden",4096,0]') ;;
		*) cat "$OUT"; false ;;
		esac
	done
	# five passes of a row at 512 slowed in three of them once made "misaligned by 3072 bytes"
	for run in $(seq 10); do
		sv -x -n 5 -j -- -l 512 -h 8k -t 4m "$dev"
		expect_status 0
		case $(jq -c '[.verdict, .granularity_at_least, .misalignment]' "$OUT") in
		'["none",512,0]' | '["inconclusive",'*',0]' | '["hidden",4096,0]') ;;
		*) cat "$OUT"; false ;;
		esac
	done
}
