#!/usr/bin/perl
# render.pl < bytes > screen
# Shows what a terminal displays for the bytes: a backspace moves the cursor
# one column left, a carriage return to the line's start, a line feed to the
# start of the next line, ESC [ n A up n lines, ESC [ J erases from the
# cursor to the end of the screen, and any other byte is written over the
# column under the cursor. The screen has no height: nothing scrolls away.
use strict;
use warnings;

binmode STDIN;
local $/;
my @lines = ('');
my ($row, $col) = (0, 0);
my $in = <STDIN> // '';
while (length $in) {
	if ($in =~ s/^\e\[(\d*)A//) {
		$row -= $1 eq '' ? 1 : $1;
		$row = 0 if $row < 0;
		next;
	}
	if ($in =~ s/^\e\[J//) {
		$lines[$row] = substr($lines[$row], 0, $col) if length $lines[$row] > $col;
		splice @lines, $row + 1;
		next;
	}
	my $c = substr($in, 0, 1, '');
	if ($c eq "\n") {
		$row++;
		push @lines, '' if $row > $#lines;
		$col = 0;
	} elsif ($c eq "\r") {
		$col = 0;
	} elsif ($c eq "\b") {
		$col-- if $col > 0;
	} else {
		my $line = \$lines[$row];
		$$line .= ' ' x ($col - length $$line) if length $$line < $col;
		substr($$line, $col, 1) = $c;
		$col++;
	}
}
my $last = pop @lines;
print map { "$_\n" } @lines;
print $last;
