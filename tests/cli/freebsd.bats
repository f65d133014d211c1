#!/usr/bin/env bats
# The FreeBSD check catches what a FreeBSD build would: it compiles the
# FreeBSD branch, not the Linux one, with g++ and with clang++.

load common

CHECK="$BATS_TEST_DIRNAME/../../tools/check-freebsd.sh"
SRC="$BATS_TEST_DIRNAME/../../src"

# A copy of the source $1 (under src/) edited by the sed script $2, as $T/src/ and its base name.
mutant() {
	mkdir -p "$T/src"
	cp "$SRC"/*/*.h "$T/src/"
	sed "$2" "$SRC/$1" >"$T/src/${1##*/}"
	! cmp -s "$SRC/$1" "$T/src/${1##*/}" || { echo "the edit $2 changed nothing"; false; }
}

check() {
	status=0
	sh "$CHECK" "$@" >"$OUT" 2>"$ERR" </dev/null || status=$?
}

@test "the FreeBSD check fails on a misspelt ioctl and on a sysctl length that is no pointer, and names the file" {
	command -v g++ >/dev/null && command -v clang++ >/dev/null || skip "needs g++ and clang++"
	check "$SRC/sekto/platform.cc" "$SRC/verdict/platform_freebsd.cc"
	expect_status 0
	expect_out $'check-freebsd: 4 compilations passed (g++ clang++)\n'

	while IFS='|' read -r file edit diagnostic; do
		mutant "$file" "$edit"
		check "$T/src/${file##*/}"
		expect_status 1
		expect_out "check-freebsd: g++: $T/src/${file##*/} fails
check-freebsd: clang++: $T/src/${file##*/} fails
check-freebsd: 2 of 2 compilations failed (g++ clang++)
"
		grep -q -- "$diagnostic" "$ERR" || { echo "$edit:"; cat "$ERR"; false; }
	done <<-'CASES'
		sekto/platform.cc|s/DIOCGSECTORSIZE, &ss/DIOCGSECTORSIZ, \&ss/|DIOCGSECTORSIZ
		verdict/platform_freebsd.cc|s/path, &len, nullptr/path, len, nullptr/|sysctl
		verdict/platform_freebsd.cc|s/char ident\[DISK_IDENT_SIZE\]/char ident[DISK_IDENT_LEN]/|DISK_IDENT_LEN
	CASES
}
