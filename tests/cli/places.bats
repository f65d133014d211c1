#!/usr/bin/env bats
# Where run mode reads: each step at a place of its own, given to sekto as -o,
# so that no step reads what an earlier one read; and what it says where the
# device has no room for that.

load common
load sim

SMALL=(-l 512 -h 4k -t 64k)

# The reads of every process traced into files $1.PID, as "start end" lines; a
# process that read what another already read in the same order counts once:
# the probe for a read cache reads one place three times on purpose.
traced_reads() {
	local f
	for f in "$1".*; do
		perl -ne '
			if (/^lseek\(\d+, (\d+), SEEK_SET\) += \d+/) { $at = $1; next; }
			if (/^read\(\d+, .*, (\d+)\) += (\d+)/ && defined $at) { print "$at ", $at + $1, "\n"; undef $at; }
		' "$f" | paste -sd ';'
	done | sort -u | tr ';' '\n' | sort -n
}

@test "every pass at a place of its own: listed in the text and the JSON, and no byte read by two steps" {
	command -v strace >/dev/null || skip "strace is not installed"
	truncate -s 8G "$T/disk"
	# LeakSanitizer cannot run under ptrace, so a sanitized build does without it here
	ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -ff -qq -e trace=lseek,read -e signal=none -o "$T/trace" \
		sekto-verdict -x -j -n 3 -- "${SMALL[@]}" "$T/disk" >"$OUT" 2>"$ERR" </dev/null
	[ "$(jq -c '[.sweep.placing.fresh, .sweep.placing.reused, .sweep.placing.room, (.sweep.places | length)]' "$OUT")" = \
		'[true,false,8589934592,3]' ] || { cat "$OUT"; false; }
	[ "$(jq '.sweep.places | unique | length' "$OUT")" = 3 ]
	# each on a MiB, within the file
	jq -e '.sweep.places | all(. % 1048576 == 0 and . < 8589934592)' "$OUT" >/dev/null

	# no byte that one step read is read by another
	traced_reads "$T/trace" >"$T/reads"
	[ "$(wc -l <"$T/reads")" -gt 100 ]
	awk 'NR > 1 && $1 < end { print "read twice: " $0 " before " end; bad = 1 } { if ($2 > end) end = $2 } END { exit bad }' "$T/reads"
	# and each pass's first read is at its place
	for p in $(jq '.sweep.places[]' "$OUT"); do
		grep -q "^$p " "$T/reads" || { echo "no read at $p"; false; }
	done

	sv -x -n 3 -- "${SMALL[@]}" "$T/disk"
	expect_status 0
	line=$(grep '^sweep: ' "$OUT")
	[[ $line == "sweep: sekto -l 512 -h 4k -t 64k -o PLACE $T/disk, each pass reading a place of its own: PLACE "* ]] ||
		{ cat "$OUT"; false; }
	sv -x -j -n 3 -- "${SMALL[@]}" "$T/disk"
	want=$(for p in $(jq '.sweep.places[]' "$OUT"); do size_word "$p"; done | paste -sd ' ' | sed 's/ /, /g')
	[ -n "$want" ]
	# the text names the places that the JSON holds; these are another run's, so only their form is compared
	[[ ${line#*: PLACE } =~ ^(0|[0-9]+[mg])(, (0|[0-9]+[mg])){2}$ ]] || { echo "$line"; false; }
}

@test "an -o among sekto's options is where the places begin; sekto's own checks of it stand" {
	truncate -s 8G "$T/disk"
	sv -x -j -n 2 -- -o 7g "${SMALL[@]}" "$T/disk"
	expect_status 0
	jq -e '.sweep.places | length == 2 and all(. >= 7516192768 and . % 1048576 == 0)' "$OUT" >/dev/null || { cat "$OUT"; false; }
	[ "$(jq .sweep.placing.room "$OUT")" = 1073741824 ]
	# a place off the sector: sekto refuses it in the first step, and run mode passes its message on
	sv -x -n 2 -- -o 100 "${SMALL[@]}" "$T/disk"
	expect_status 64
	expect_out ""
	tail -n 1 "$ERR" | grep -Eqx 'sekto: offset \([0-9]+\) is not a multiple of block size \(512\)' || { cat "$ERR"; false; }
}

@test "a device too small for one pass laid out row after row: every pass from byte 0, and said so; one that holds a shorter pass gets it" {
	truncate -s 1M "$T/disk"
	sv -x -j -n 2 -- "${SMALL[@]}" "$T/disk"
	expect_status 0
	# even at -t 32k, 8 transfers of the largest size, ten rows a MiB apart need more than 9 MiB
	[ "$(jq -c '[.sweep.places, .sweep.placing.fresh, .sweep.placing.needed, .sweep.placing.room]' "$OUT")" = \
		'[null,false,9558016,1048576]' ] || { cat "$OUT"; false; }
	sv -x -n 2 -- "${SMALL[@]}" "$T/disk"
	grep -qx "sweep: sekto -l 512 -h 4k -t 64k $T/disk, every pass from byte 0: a pass laid out row after row needs 9558016 bytes, and places may use 1048576 of the device" "$OUT" ||
		{ cat "$OUT"; false; }

	# 12 MiB hold a pass of -t 256k, not of 1m: it is shortened to fit, and the places are read again
	truncate -s 12M "$T/disk"
	sv -x -j -n 2 -- -l 512 -h 4k -t 1m "$T/disk"
	expect_status 0
	[ "$(jq -c '[.sweep.total, .sweep.placing.shortened_to, .sweep.placing.reused, (.sweep.places | length)]' "$OUT")" = \
		'[262144,262144,true,2]' ] || { cat "$OUT"; false; }
	sv -x -n 2 -- -l 512 -h 4k -t 1m "$T/disk"
	grep -Eqx "sweep: sekto -l 512 -h 4k -t 256k -o PLACE $T/disk, each pass at a place: PLACE [0-9m]+, [0-9m]+; a pass is shortened to -t 256k to fit the device laid out row after row; the device had no fresh room left for every step, so later steps read again the places read longest ago" "$OUT" ||
		{ cat "$OUT"; false; }
}

@test "each size its own total on the simulated drive: a pass is a run of sekto for each, one after another, no byte read twice, shown and kept as tables that read back as one" {
	command -v strace >/dev/null || skip "strace is not installed"
	# 150 us a sector: small sizes reach 30 ms a row with fewer bytes than 8 transfers of 32k take
	sim_drive 512 0 150
	ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -ff -qq -e trace=lseek,read -e signal=none -o "$T/trace" \
		sekto-verdict -x -j -n 3 -k "$T/kept" -- "$SIM_LOOP" >"$OUT" 2>"$ERR" </dev/null
	cp "$OUT" "$T/run.json"
	# the sizes from 512 to 32k, each run going on with the next size, its rows 8 transfers or more
	jq -e '.sweep.sized.segments | length >= 2 and .[0].minsize == 512 and .[-1].maxsize == 32768 and
		all(.total >= 8 * .maxsize) and ([range(1; length) as $i | .[$i].minsize == 2 * .[$i - 1].maxsize] | all)' \
		"$T/run.json" >/dev/null || { cat "$OUT"; false; }
	[ "$(jq .sweep.total "$T/run.json")" = "$(jq '[.sweep.sized.segments[].total] | max' "$T/run.json")" ]
	[ "$(jq -c '[.sweep.options, .sweep.placing.fresh, (.sweep.places | length)]' "$T/run.json")" = '[["-h","32k"],true,3]' ]

	# no byte that one run read is read by another, and each pass begins at its place
	traced_reads "$T/trace" >"$T/reads"
	awk 'NR > 1 && $1 < end { print "read twice: " $0 " before " end; bad = 1 } { if ($2 > end) end = $2 } END { exit bad }' "$T/reads"
	for p in $(jq '.sweep.places[]' "$T/run.json"); do
		grep -q "^$p " "$T/reads" || { echo "no read at $p"; false; }
	done

	# each kept pass: a table for each run, whose rows transfer its total
	jq -r '.sweep.sized.segments[] | "\(.minsize) \(.maxsize) \(.total)"' "$T/run.json" >"$T/segments"
	for k in 1 2 3; do
		[ "$(grep -c '^ *count  *size  *offset' "$T/kept/pass-$k.txt")" = "$(wc -l <"$T/segments")" ]
		awk 'NR == FNR { lo[NR] = $1; hi[NR] = $2; total[NR] = $3; n = NR; next }
			NF == 7 && $1 ~ /^[0-9]+$/ {
				rows++
				for (i = 1; i <= n; i++)
					if ($2 >= lo[i] && $2 <= hi[i] && $1 * $2 != total[i]) { print "row " $0 " of total " total[i]; bad = 1 }
			}
			END { exit bad || rows != 28 }' "$T/segments" "$T/kept/pass-$k.txt"
	done
	# read back, they are the passes that were judged
	sv -j -d "$SIM_LOOP" "$T/kept"/pass-*.txt
	expect_status 0
	[ "$(jq -c '[.passes, [.rows[].tps]]' "$OUT")" = "$(jq -c '[.passes, [.rows[].tps]]' "$T/run.json")" ]
	[ "$(jq -c "[.verdict, .granularity_at_least]" "$OUT")" = "$(jq -c "[.verdict, .granularity_at_least]" "$T/run.json")" ] || { cat "$OUT"; false; }

	# the text names the totals and the runs
	sv -x -n 3 -- "$SIM_LOOP"
	expect_status 0
	grep -Eqx "sweep: sekto -h 32k -o PLACE $SIM_LOOP, one run for each total sized, each pass reading a place of its own: PLACE (0|[0-9]+[mg])(, (0|[0-9]+[mg])){2}" "$OUT" ||
		{ cat "$OUT"; false; }
	grep -Eq "^sized: -t [0-9]+k for 512( to [0-9]+k)?(, [0-9]+k for [0-9]+k( to [0-9]+k)?)* and [0-9]+k for ([0-9]+k to )?32k, from a short sweep of -t 32k whose transfers took [0-9.]+ (ms|s): " "$OUT" ||
		{ cat "$OUT"; false; }

	# on a terminal, a pass shows each run's table as it comes, and what it shows reads back as that pass
	"$PTYRUN" -e sh -c 'sekto-verdict -x -j -n 1 -- "$1" >"$2"' sh "$SIM_LOOP" "$T/one.json" >"$T/shown" 2>/dev/null
	[ "$(grep -c '^ *count  *size  *offset' "$T/shown")" = "$(jq '.sweep.sized.segments | length' "$T/one.json")" ]
	sv -j -d "$SIM_LOOP" "$T/shown"
	expect_status 0
	[ "$(jq -c '[.passes, [.rows[].tps]]' "$OUT")" = "$(jq -c '[.passes, [.rows[].tps]]' "$T/one.json")" ] ||
		{ cat "$OUT" "$T/one.json"; false; }
}
