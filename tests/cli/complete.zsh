#!/usr/bin/env zsh -f
# Prints what zsh's completion lists for each command line given, after a line
# "== LINE": an interactive zsh on a pseudo-terminal, with the completion
# functions of the directory named first, asked to list the choices (^D).
#
#   complete.zsh functions-dir line ...
#
# Nothing is typed until the line editor is ready for it: a key typed while
# the terminal is still in canonical mode is read by the tty, not by zle, and
# ^D there is the end-of-file character, which the tty swallows. So zle marks
# each start of a line (zle-line-init), and the script waits for that mark.
# Each wait is bounded by what a slow machine needs, and a hang names its line.
zmodload zsh/zpty zsh/zselect || exit 1
dir=$1
shift
dump=${TMPDIR:-/tmp}/complete-zsh.$$
# the longest that one step may take, in seconds: loading compinit on a busy machine takes a few
bound=60

trap 'zpty -d z 2>/dev/null; rm -f -- $dump' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Non-blocking, so that a read never waits for the rest of a line that does not come.
zpty -b z env TERM=dumb zsh -f
fd=$REPLY
zpty -w z "fpath=(${(q)dir} \$fpath); autoload -U compinit; compinit -u -d ${(q)dump}; PS1='> '; LISTMAX=1000; function list-then-mark { zle delete-char-or-list; zle -R; print -r -- XX'LISTED' }; zle -N list-then-mark; bindkey '^D' list-then-mark; function zle-line-init { print -r -- XX'READY' }; zle -N zle-line-init"

# Reads the shell's output until it holds the pattern $1, into $out; gives up
# after $bound seconds, saying what it waited for ($2).
function read_until {
	local chunk
	local -F start=$EPOCHREALTIME left
	local -i hundredths
	out=
	while [[ $out != *$~1* ]]; do
		(( left = bound - (EPOCHREALTIME - start), hundredths = left * 100 + 1 ))
		if (( left <= 0 )) || ! zselect -t $hundredths -r $fd; then
			print -r -u2 -- "complete.zsh: no answer within ${bound} s $2; the shell printed:"
			print -r -u2 -- "$out"
			exit 1
		fi
		zpty -r z chunk
		case $? in
		0) out+=$chunk ;;
		2) print -r -u2 -- "complete.zsh: the shell ended $2"; exit 1 ;;
		esac
	done
}

read_until XXREADY 'to start'
for line in "$@"; do
	print -r -- "== $line"
	zpty -w -n z "$line"$'\x04'
	read_until XXLISTED "to list '$line'"
	listing=$out
	# ^U clears the line; a command that prints a mark shows that the line is done
	zpty -w -n z $'\x15'
	zpty -w z 'print -r -- XX""END'
	read_until 'XXEND*XXREADY' "after '$line'"
	print -r -- "$listing" | tr -d '\r' | sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' |
		grep -v -e '^> ' -e 'XXLISTED' -e 'XXREADY' -e '^$' | sed "s|^${line//|/\\|}||" | grep -v '^$'
done
