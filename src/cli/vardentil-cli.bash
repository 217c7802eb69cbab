# bash completion for vardentil-cli                                         -*- shell-script -*-
#
# The commands and options come from the program's own --help, so they follow it as it changes.
# DIR completes to directories; the value of --file to the lock files (and the directories that
# lead to them) below the DIR typed so far, or below the current directory; watch's --prometheus
# FILE to files.

# Reads "PROGRAM [COMMAND] --help" and prints one line per command and option:
#   command NAME
#   flag|value|values NAME [EXCLUDED...]   (values: an option that may be repeated; EXCLUDED:
#                                            its other spellings and the options it excludes)
#   positional NAME
_vardentil_cli_help() {
    "$@" --help 2>/dev/null | awk '
        /^[^ ]/ { section = $1; next }
        section == "Subcommands:" && NF { print "command", $1 }
        section == "Positionals:" && NF { print "positional", $1 }
        section == "Options:" && /^  -/ {
            # CLI11 writes a value type (TEXT, UINT:INT ...) one space after the names, and
            # " ..." after it for a repeatable option; the description stands further right.
            kind = "flag"
            if ($0 ~ /^  [^ ]+ [A-Z]+(:[^ ]*)?( |$)/) kind = ($3 == "...") ? "values" : "value"
            excluded = ""
            for (i = 2; i <= NF; i++) {
                if ($i == "Excludes:") { for (j = i + 1; j <= NF && $j ~ /^-/; j++) excluded = excluded " " $j }
            }
            # A name excludes its other spellings too (-y and --yes).
            n = split($1, names, ",")
            for (i = 1; i <= n; i++) {
                others = ""
                for (j = 1; j <= n; j++) if (j != i) others = others " " names[j]
                print kind, names[i] others excluded
            }
        }'
}

# Completes WORD to paths: "dirs" offers directories, "locks" directories and lock files.
_vardentil_cli_paths() {
    local what=$1 word=$2 path name
    # The word as typed may carry a leading quote or backslash escapes; compgen wants it plain
    # (it expands a leading ~ itself).
    word=${word#[\"\']}
    word=${word//\\/}
    compopt -o filenames 2>/dev/null
    if [[ $what == dirs ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$word")
        return
    fi
    COMPREPLY=()
    while IFS= read -r path; do
        name=${path##*/}
        if [[ -d $path ]]; then
            COMPREPLY+=("$path")
        else
            case ${name,,} in
                paradox.lck | pdoxusrs.lck | paradox.net | pdoxusrs.net | '$palmem$' | .vardentil-*) COMPREPLY+=("$path") ;;
            esac
        fi
    done < <(compgen -f -- "$word")
}

_vardentil_cli() {
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} option="" command="" dir=""
    local -a words=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
    local -A kinds=() excludes=()
    local kind name rest i word

    # "--file=PATH" arrives as three words: --file, =, PATH.
    if [[ $cur == "=" ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == "=" ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    for word in "${words[@]}"; do
        [[ $word != -* && $word != "=" ]] && command=$word && break
    done
    local -a commands=() options=() positionals=()
    while read -r kind name rest; do
        case $kind in
            command) commands+=("$name") ;;
            positional) positionals+=("$name") ;;
            *)
                options+=("$name")
                kinds[$name]=$kind
                excludes[$name]=$rest
                ;;
        esac
    done < <(_vardentil_cli_help "$program" ${command:+"$command"})

    # What has been typed after the command: options, their values, and DIR.
    local -a used=()
    local after_command=false expects_value=false
    for ((i = 0; i < ${#words[@]}; i++)); do
        word=${words[i]}
        if $expects_value; then
            expects_value=false
            [[ $word == "=" ]] && expects_value=true
            continue
        fi
        if [[ $word == -* ]]; then
            used+=("$word")
            [[ ${kinds[$word]-} == value* ]] && expects_value=true
        elif $after_command; then
            dir=$word
        elif [[ $word == "$command" ]]; then
            after_command=true
        fi
    done
    if [[ -z $option ]] && $expects_value; then
        option=${words[${#words[@]} - 1]}
    fi

    if [[ -n $option ]]; then
        case $option in
            --file)
                # The listing names each lock file with DIR in front, so an empty word starts there.
                if [[ -z $cur && -n $dir ]]; then cur=${dir%/}/; fi
                _vardentil_cli_paths locks "$cur"
                ;;
            --prometheus)  # watch's metrics file
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                ;;
            *) COMPREPLY=() ;;
        esac
        return
    fi

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "${commands[*]}" -- "$cur")
        fi
        return
    fi

    if [[ $cur == -* || ${#positionals[@]} -eq 0 ]]; then
        # Options not given yet (a repeatable one may come again), less those they exclude.
        local -a offered=()
        local -A gone=()
        for word in "${used[@]}"; do
            [[ ${kinds[$word]-} == values ]] || gone[$word]=1
            for name in ${excludes[$word]-}; do gone[$name]=1; done
        done
        for name in "${options[@]}"; do
            [[ -n ${gone[$name]-} ]] || offered+=("$name")
        done
        mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
        return
    fi
    _vardentil_cli_paths dirs "$cur"
}

complete -F _vardentil_cli vardentil-cli
