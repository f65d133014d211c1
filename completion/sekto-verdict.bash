# bash completion for sekto-verdict; with -x, sekto's arguments follow its own;
# with -a, sekto's options without -w, then any number of disks.

declare -F _sekto_arguments >/dev/null || __load_completion sekto

# Completes -a's operands from words[$1] on: sekto's options, which -a takes
# without -w, until the first disk or --, then disks.
_sekto_verdict_disks()
{
	local i disks=false
	for ((i = $1; i < cword; i++)); do
		case ${words[i]} in
		-*[lht])
			if ((i + 1 == cword)); then
				_sekto_sizes
				return
			fi
			((i++))
			;;
		--)
			disks=true
			break
			;;
		-?*) ;;
		*)
			disks=true
			break
			;;
		esac
	done
	if ! $disks && [[ $cur == -* ]]; then
		COMPREPLY=($(compgen -W '-r -s -l -h -t' -- "$cur"))
		return
	fi
	_sekto_devices
	_filedir
}

_sekto_verdict()
{
	local cur prev words cword i w run=false all=false
	_init_completion || return
	for ((i = 1; i < cword; i++)); do
		w=${words[i]}
		case $w in
		--)
			$all && _sekto_verdict_disks $((i + 1))
			$run && _sekto_arguments $((i + 1))
			$run || $all || _filedir
			return
			;;
		-*[bdgknP])
			[[ $w == *x* ]] && run=true
			[[ $w == *a* ]] && all=true
			if ((i + 1 == cword)); then
				case $w in
				*P) COMPREPLY=($(compgen -W '1 2 4 8' -- "$cur")) ;;
				*b) COMPREPLY=($(compgen -W '2m 5m 10m 30m' -- "$cur")) ;;
				*d) _sekto_devices; _filedir ;;
				*g) _filedir ;;
				*k) _filedir -d ;;
				*n) COMPREPLY=($(compgen -W '3 5 7 9' -- "$cur")) ;;
				esac
				return
			fi
			((i++))
			;;
		-[!bdgknP]*)
			[[ ${w%%[bdgknP]*} == *x* ]] && run=true
			[[ ${w%%[bdgknP]*} == *a* ]] && all=true
			;;
		*)
			# the first operand ends the options: in run mode it begins sekto's arguments, with -a the disks
			$all && _sekto_verdict_disks "$i"
			$run && _sekto_arguments "$i"
			$run || $all || _filedir
			return
			;;
		esac
	done
	if [[ $cur == -* ]]; then
		COMPREPLY=($(compgen -W '-a -b -d -g -j -k -n -p -x -P --' -- "$cur"))
		return
	fi
	$all && { _sekto_verdict_disks "$cword"; return; }
	$run && { _sekto_arguments "$cword"; return; }
	_filedir
}
complete -F _sekto_verdict sekto-verdict
