# bash completion for palvero-ctl.
#
# The commands, their options and their arguments are read from the
# program's own help, so the completion follows the program. Job and folder
# paths come from the server the command line names (--host, --port,
# --password-file): asked with a short time-out and never with a password
# prompt, so an unreachable server costs at most a moment and prints nothing.

# The lines of the section $1 of a help text on standard input.
_palvero_ctl_section() {
    awk -v name="$1" '/^[A-Z][A-Z ]*[A-Z]$/ { inside = ($0 == name); next } inside'
}

# The terms of a list section on standard input: the text before the first
# run of two blanks on each line indented by four.
_palvero_ctl_terms() {
    awk '/^    [^ ]/ { sub(/^    /, ""); split($0, parts, /  +/); print parts[1] }'
}

# The option words of the terms on standard input, one a line, followed by
# " VALUE" when the option takes a value ("--host HOST", "--force, -f").
_palvero_ctl_options() {
    awk '{ n = split($0, alternatives, /, /)
           for (i = 1; i <= n; i++) if (alternatives[i] ~ /^-/) print alternatives[i] }'
}

# The job tree's paths ("/Folder/Job", folders with a trailing "/").
_palvero_ctl_tree_paths() {
    local json
    json=$(timeout 5 "$@" --timeout 2 list --json </dev/null 2>/dev/null) || return
    printf '%s\n' "$json" | grep -o '{[^{}]*"path": *"[^{}]*}' | awk '
        { path = $0; sub(/^[^:]*: *"/, "", path); sub(/".*/, "", path)
          gsub(/\\\\/, "/", path)
          if ($0 ~ /"type": *"folder"/ && path != "/") path = path "/"
          print path }'
}

# The server's option keys, from "options get".
_palvero_ctl_option_keys() {
    timeout 5 "$@" --timeout 2 options get </dev/null 2>/dev/null | sed -n 's/^\([^=]*\)=.*/\1/p'
}

_palvero_ctl() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()

    local general
    general=$("$program" --help 2>/dev/null) || return 0
    local commands
    commands=$(printf '%s\n' "$general" | _palvero_ctl_section COMMANDS | _palvero_ctl_terms)
    local global_options
    global_options=$(printf '%s\n' "$general" | _palvero_ctl_section "CONNECTION OPTIONS" |
        _palvero_ctl_terms | _palvero_ctl_options)

    # The words before the cursor: the connection options (kept to reach the
    # server), the command, and its arguments; an option's value is skipped.
    local -a connection=() arguments=()
    local command="" command_options="" word i=1 expects_value=""
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            local known
            known=$(printf '%s\n%s\n' "$global_options" "$command_options" | grep -m1 -- "^$word\( \|$\)")
            if [[ $known == *" "* ]]; then
                if ((i + 1 < COMP_CWORD)); then
                    [[ $global_options == *"$known"* ]] && connection+=("$word" "${COMP_WORDS[i + 1]}")
                    ((i += 2))
                    continue
                fi
                expects_value=${known#* }
            fi
        elif [[ -z $command ]]; then
            command=$word
            command_options=$("$program" help "$command" 2>/dev/null | _palvero_ctl_section OPTIONS |
                _palvero_ctl_terms | _palvero_ctl_options)
        else
            arguments+=("$word")
        fi
        ((i++))
    done

    if [[ -n $expects_value ]]; then
        [[ $expects_value == FILE ]] && COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi
    if [[ $cur == -* ]]; then
        local words
        words=$(printf '%s\n%s\n--help\n' "$global_options" "$command_options" | sed 's/ .*//')
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
        return 0
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands help" -- "$cur"))
        return 0
    fi
    if [[ $command == help ]]; then
        ((${#arguments[@]} == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return 0
    fi

    # What the argument at the cursor is, from the command's synopsis lines:
    # a word in lower case is itself (options get), PATH and FOLDER name the
    # tree (FOLDER only its folders), FILE and JOBFILE files, KEY an option of
    # the server; "..." repeats.
    local -a kinds=()
    local line
    while read -r line; do
        line=${line#palvero-ctl }
        line=${line#\[CONNECTION OPTIONS\] }
        local -a tokens=()
        local token skip=""
        for token in ${line//[\[\]]/ }; do
            if [[ -n $skip ]]; then
                skip=""
            elif [[ $token == -* ]]; then
                [[ $command_options == *"$token "* ]] && skip=1
            else
                tokens+=("$token")
            fi
        done
        [[ ${tokens[0]} == "$command" ]] || continue
        tokens=("${tokens[@]:1}")
        local matches=1 k
        for ((k = 0; k < ${#arguments[@]} && k < ${#tokens[@]}; k++)); do
            [[ ${tokens[k]} == [a-z]* && ${tokens[k]} != "${arguments[k]}" ]] && matches=""
        done
        [[ -n $matches ]] || continue
        local at=${#arguments[@]} last=$((${#tokens[@]} - 1))
        if ((at <= last)); then
            kinds+=("${tokens[at]}")
        elif ((last >= 0)) && [[ ${tokens[last]} == *... ]]; then
            kinds+=("${tokens[last]}")
        fi
    done < <("$program" help "$command" 2>/dev/null | _palvero_ctl_section SYNOPSIS)

    local kind words="" nospace=""
    for kind in "${kinds[@]}"; do
        case ${kind%...} in
        [a-z]*) words+=" $kind" ;;
        PATH | FOLDER)
            # Names may hold blanks: each path is matched whole against the
            # word as typed without its escapes, and offered escaped.
            local path typed=${cur//\\/}
            while IFS= read -r path; do
                [[ $kind == FOLDER && $path != */ ]] && continue
                # The leading separator may be left out; then it is offered so.
                [[ -n $typed && $typed != /* ]] && path=${path#/}
                [[ $path == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$path")")
            done < <(_palvero_ctl_tree_paths "$program" "${connection[@]}")
            nospace=1
            ;;
        FILE | JOBFILE) COMPREPLY+=($(compgen -f -- "$cur")) ;;
        KEY=VALUE) words+=" $(_palvero_ctl_option_keys "$program" "${connection[@]}" | sed 's/$/=/')"; nospace=1 ;;
        KEY) words+=" $(_palvero_ctl_option_keys "$program" "${connection[@]}")" ;;
        esac
    done
    COMPREPLY+=($(compgen -W "$words" -- "$cur"))
    # A folder or a key is completed further, so no blank after it.
    if [[ -n $nospace ]] && ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ || ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _palvero_ctl palvero-ctl
