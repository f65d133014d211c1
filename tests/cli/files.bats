#!/usr/bin/env bats
# The files that sekto-verdict writes, kept tables and the chart, in a
# directory that another user owns and has planted links in: run as root,
# sekto-verdict must never write through them. Root only, since planting
# them takes another user.

load common

SWEEP=(-l 512 -h 1024 -t 64k)

setup() {
	need_root "planting links as another user takes root"
	common_setup
	# the mode that a file created by its name gets
	umask 022
	truncate -s 1M "$T/disk"
	# bats's own directory is closed to other users; this one is nobody's
	DIR=$(open_dir files)
	chown nobody:nogroup "$DIR"
	printf 'precious root data\n' >"$T/precious"
	chmod 600 "$T/precious"
}

as_nobody() {
	setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
}

# The root-owned file still holds its own bytes.
expect_precious() {
	expect_bytes "$T/precious" $'precious root data\n'
}

# A regular file, not a link, whose table is whole.
expect_kept_table() {
	[ -f "$1" ] && [ ! -L "$1" ] || { ls -l "$1"; false; }
	OUT="$1" expect_skeleton "$(sweep_skeleton "" "128 512 0" "" "64 1024 0" "64 1024 512")"$'\n'
}

# A regular file, not a link, holding the chart whole, from the XML declaration to the end of the SVG.
expect_chart() {
	[ -f "$1" ] && [ ! -L "$1" ] || { ls -l "$1"; false; }
	[ "$(head -n 1 "$1")" = '<?xml version="1.0" encoding="UTF-8"?>' ]
	[ "$(tail -n 1 "$1")" = '</svg>' ]
}

# The names in the directory, one a line, and nothing else there.
expect_names() {
	ls -A "$DIR" >"$T/names"
	printf '%s\n' "$@" >"$T/want-names"
	diff -u "$T/want-names" "$T/names"
}

@test "a link planted at the old temporary name pass-1.txt.part is never written through" {
	as_nobody ln -s "$T/precious" "$DIR/pass-1.txt.part"
	sv -x -n 1 -k "$DIR" -- "${SWEEP[@]}" "$T/disk"
	expect_status 0
	expect_err ""
	expect_precious
	expect_kept_table "$DIR/pass-1.txt"
	# the planted link is someone else's: left as it was
	[ "$(readlink "$DIR/pass-1.txt.part")" = "$T/precious" ]
	expect_names pass-1.txt pass-1.txt.part
}

@test "a kept tables' directory that is someone else's link is refused, and nothing is written where it leads" {
	mkdir "$T/elsewhere"
	as_nobody ln -s "$T/elsewhere" "$DIR/keep"
	sv -x -n 1 -k "$DIR/keep" -- "${SWEEP[@]}" "$T/disk"
	expect_status 73
	expect_out ""
	expect_err "sekto-verdict: $DIR/keep: a link that another user made; name the directory itself"$'\n'
	[ -z "$(ls -A "$T/elsewhere")" ]
}

@test "links planted at the final names of a kept table and of the chart are replaced, not followed" {
	cp "$T/precious" "$T/precious-chart"
	as_nobody ln -s "$T/precious" "$DIR/pass-1.txt"
	as_nobody ln -s "$T/precious-chart" "$DIR/chart.svg"
	sv -x -n 1 -k "$DIR" -g "$DIR/chart.svg" -- "${SWEEP[@]}" "$T/disk"
	expect_status 0
	expect_err ""
	expect_precious
	expect_bytes "$T/precious-chart" $'precious root data\n'
	expect_kept_table "$DIR/pass-1.txt"
	expect_chart "$DIR/chart.svg"
	expect_names chart.svg pass-1.txt
	# with the mode that creating them by name gives
	[ "$(stat -c '%a %U' "$DIR/pass-1.txt" "$DIR/chart.svg" | sort -u)" = "644 root" ]

	# a chart judged from tables, outside run mode, likewise
	rm "$DIR/chart.svg"
	as_nobody ln -s "$T/precious-chart" "$DIR/chart.svg"
	sv -g "$DIR/chart.svg" "$DIR/pass-1.txt"
	expect_status 0
	expect_bytes "$T/precious-chart" $'precious root data\n'
	expect_chart "$DIR/chart.svg"
}

@test "a device, a pipe of root's, or a link of root's (/dev/stdout among them), is written to in place; someone else's pipe is replaced" {
	sekto "${SWEEP[@]}" "$T/disk" >"$T/table"
	# a device node of the null device, owned by nobody: no one else can make one
	mknod "$DIR/null" c 1 3
	chown nobody "$DIR/null"
	sv -g "$DIR/null" "$T/table"
	expect_status 0
	expect_err ""
	[ -c "$DIR/null" ]

	mkfifo "$DIR/pipe"
	ln -s "$DIR/pipe" "$DIR/link"
	local name reader
	for name in pipe link; do
		timeout 20 cat "$DIR/pipe" >"$T/got" &
		reader=$!
		sv -g "$DIR/$name" "$T/table"
		wait "$reader"
		expect_status 0
		expect_chart "$T/got"
	done
	[ -p "$DIR/pipe" ] && [ -L "$DIR/link" ]

	# /dev/stdout, root's link to the descriptor, to a file and to a pipe: the chart, then the verdict
	sv -g /dev/stdout "$T/table"
	expect_status 0
	[ "$(head -n 1 "$OUT")" = '<?xml version="1.0" encoding="UTF-8"?>' ] && grep -qx '</svg>' "$OUT" && grep -q '^verdict: ' "$OUT"
	sekto-verdict -g /dev/stdout "$T/table" </dev/null 2>"$ERR" | cat >"$T/piped"
	cmp "$OUT" "$T/piped"
	[ -L /dev/stdout ]
	# a link of our own to a regular file is written through, the link left standing
	: >"$T/mine"
	ln -s "$T/mine" "$DIR/mine"
	sv -g "$DIR/mine" "$T/table"
	expect_status 0
	expect_chart "$T/mine"
	[ -L "$DIR/mine" ]

	# opening it would wait for a reader for ever
	as_nobody mkfifo "$DIR/their-pipe"
	status=0
	timeout 20 sekto-verdict -g "$DIR/their-pipe" "$T/table" >"$OUT" 2>"$ERR" </dev/null || status=$?
	expect_status 0
	expect_chart "$DIR/their-pipe"
}

@test "a chart that cannot take its name: status 73, and its temporary file is gone" {
	mkdir "$DIR/chart.svg"
	sv -x -n 1 -k "$DIR" -g "$DIR/chart.svg" -- "${SWEEP[@]}" "$T/disk"
	expect_status 73
	expect_out ""
	expect_err "sekto-verdict: $DIR/chart.svg: Is a directory"$'\n'
	expect_names chart.svg pass-1.txt
	[ -z "$(ls -A "$DIR/chart.svg")" ]
}

# Starts the command given with its first fsync held at a gate of its own,
# and waits until its directory holds more than n names: the temporary file
# has come. A writer is held open on the gate, so that neither side can wait
# for the other for ever.
start_held() {
	local n=$1
	shift
	rm -f "$T/gate"
	mkfifo "$T/gate"
	exec 5<>"$T/gate"
	(exec env INJECT_FSYNC_GATE="$T/gate" LD_PRELOAD="$INJECT" "$@" >"$OUT" 2>"$ERR" </dev/null 5>&-) &
	HELD=$!
	wait_until names_more_than "$n" || { echo "no temporary file came"; return 1; }
}

names_more_than() { [ "$(ls -A "$DIR" | wc -l)" -gt "$1" ]; }

# Succeeds when SIGTERM waits in process $1, held back by its signal mask.
term_pending() {
	local mask
	mask=$(awk '$1 == "ShdPnd:" { print $2 }' "/proc/$1/status") || return 1
	(((16#$mask >> 14) & 1))
}

# Stops the held command, then, once the stop waits in it, opens its gate,
# and waits for its end.
stop_held() {
	kill -TERM "$HELD"
	wait_until term_pending "$HELD" || { echo "SIGTERM never waited in $HELD"; return 1; }
	printf x >&5
	exec 5>&-
	status=0
	wait "$HELD" || status=$?
}

@test "a stop while a file is being written: the file is finished and renamed first, no temporary file stays" {
	# run mode: the first kept table is held while the stop comes
	start_held 0 sekto-verdict -x -n 3 -k "$DIR" -- "${SWEEP[@]}" "$T/disk"
	# a temporary file, and not yet the table's name
	ls -A "$DIR" | grep -v -x 'pass-1.txt'
	stop_held
	expect_status 143
	expect_kept_table "$DIR/pass-1.txt"
	expect_names pass-1.txt

	# judging, where no handler catches the stop: the chart is held
	start_held 1 sekto-verdict -g "$DIR/chart.svg" "$DIR/pass-1.txt"
	stop_held
	expect_status 143
	expect_out ""
	expect_chart "$DIR/chart.svg"
	expect_names chart.svg pass-1.txt
}
