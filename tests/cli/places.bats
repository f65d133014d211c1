#!/usr/bin/env bats
# Where run mode reads: each step at a place of its own, given to sekto as -o,
# so that no step reads what an earlier one read; and what it says where the
# device has no room for that.

load common

SMALL=(-l 512 -h 4k -t 64k)

# A place in sekto's size syntax, as the sweep line lists it: 5120 MiB is "5g".
size_word() {
	local b=$1 units=(k m g t) u=-1
	while [ "$b" -ne 0 ] && [ $((b % 1024)) -eq 0 ] && [ "$u" -lt 3 ]; do
		b=$((b / 1024))
		u=$((u + 1))
	done
	[ "$u" -lt 0 ] && echo "$b" || echo "$b${units[u]}"
}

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
	[[ ${line#*: PLACE } =~ ^[0-9]+[mg](, [0-9]+[mg]){2}$ ]] || { echo "$line"; false; }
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
