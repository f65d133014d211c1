#!/usr/bin/env zsh -f
# Prints what zsh's completion lists for each command line given, after a line
# "== LINE": an interactive zsh on a pseudo-terminal, with the completion
# functions of the directory named first, asked to list the choices (^D).
#
#   complete.zsh functions-dir line ...
zmodload zsh/zpty || exit 1
dir=$1
shift
zpty z env TERM=dumb zsh -f
# ^D lists as it always does, draws the listing, then prints a mark: the mark
# comes once the listing is there, however long the first completion takes to
# load. (A key typed after ^D would not do: zsh draws no listing while keys wait.)
zpty -w z "fpath=(${(q)dir} \$fpath); autoload -U compinit; compinit -u -d ${(q)${TMPDIR:-/tmp}}/complete-zsh.$$; PS1='> '; LISTMAX=1000; function list-then-mark { zle delete-char-or-list; zle -R; print -r -- XX'LISTED' }; zle -N list-then-mark; bindkey '^D' list-then-mark"
# Reads the shell's output until it holds the text $1, into $out. (Read in
# pieces: zpty -r with a pattern missed a mark that came late.)
function read_until {
	local chunk
	out=
	while [[ $out != *$1* ]]; do
		zpty -r z chunk || return 1
		out+=$chunk
	done
}
# waits for the output of a command that prints a marker without typing it
function settle {
	zpty -w z 'print -r -- XX""END'
	read_until XXEND
}
settle
for line in "$@"; do
	print -r -- "== $line"
	zpty -w -n z "$line"$'\x04'
	read_until XXLISTED || exit 1
	listing=$out
	zpty -w -n z $'\x15'
	settle
	print -r -- "$listing" | tr -d '\r' | sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' |
		grep -v -e '^> ' -e 'XXLISTED' -e 'XXEND' -e '^$' | sed "s|^${line//|/\\|}||"
done
zpty -d z
rm -f "${TMPDIR:-/tmp}/complete-zsh.$$"
