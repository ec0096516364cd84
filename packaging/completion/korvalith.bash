# bash completion for korvalith, korvalith-menu and korvscrn. Installed
# once under each program's name, where bash-completion loads it on the
# first Tab after that name; it needs nothing of bash-completion itself.

_korvalith_complete() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=
    ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
    # With = among bash's word breaks, --select=5 comes as three words.
    if [[ $previous == = ]] && ((COMP_CWORD > 1)); then
        previous=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $current == = ]]; then
        previous=${COMP_WORDS[COMP_CWORD - 1]}
        current=
    fi
    local options
    case ${COMP_WORDS[0]##*/} in
    korvalith-menu)
        options='--select= --entry-file= --restricted --keys --help --version'
        case $previous in
        --select)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 60)" -- "$current")
            return
            ;;
        --entry-file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return
            ;;
        esac
        case $current in
        --select=*)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 60)" -- "${current#*=}")
            return
            ;;
        --entry-file=*)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "${current#*=}")
            return
            ;;
        esac
        ;;
    korvscrn) options='--help --version' ;;
    *)
        options='--restricted --help --version'
        # The one operand: a folder whose menu the session shows.
        if [[ $current != -* ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$current")
            return
        fi
        ;;
    esac
    if [[ $current == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
        # An option that takes its value after = goes on without a blank.
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
}
complete -F _korvalith_complete korvalith korvalith-menu korvscrn
