#!/usr/bin/env bash
# Writes the bash completion of parcelink-cli from the program's own command
# table (--commands, the one --help prints) and import/export tables (--tables).
#   completion.sh PATH/TO/parcelink-cli OUTPUT
set -euo pipefail
cli="$1"
output="$2"
commands="$("$cli" --commands)"
tables="$("$cli" --tables | tr '\n' ' ')"
[ -n "$commands" ] || { echo "completion.sh: $cli lists no commands" >&2; exit 1; }

# Per command, the words its usage offers: options (--x) and choices such as
# (sales|purchase) or AppAlw|AppUpd; TABLE stands for the tables. Upper-case
# words (I_NO, CODE) and file names (FILE.csv) are what the user types.
set -f
cases=""
names=""
while IFS=$'\t' read -r name usage; do
  names+="$name "
  words=""
  for token in $(tr '()[]|' '     ' <<<"$usage"); do
    case "$token" in
      --*) words+="${token%%=*} " ;;
      TABLE) words+="$tables" ;;
      *.*) ;;
      *[!A-Z0-9_]*) words+="$token " ;;
    esac
  done
  cases+="    $name) words='${words% }' ;;"$'\n'
done <<<"$commands"

mkdir -p "$(dirname "$output")"
cat >"$output" <<COMPLETION
# bash completion for parcelink-cli                        -*- shell-script -*-
# Made from parcelink-cli --commands when the package was built.

_parcelink_cli() {
  local cur="\${COMP_WORDS[COMP_CWORD]}" prev="\${COMP_WORDS[COMP_CWORD-1]}"
  local i command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "\${COMP_WORDS[i]}" in
      --folder) ((i++)) ;;
      -*) ;;
      *) command="\${COMP_WORDS[i]}"; break ;;
    esac
  done
  if [[ \$prev == --folder ]]; then
    COMPREPLY=(\$(compgen -d -- "\$cur"))
    return
  fi
  if [[ -z \$command ]]; then
    if [[ \$cur == -* ]]; then
      COMPREPLY=(\$(compgen -W "--folder --yes --no --help --version" -- "\$cur"))
    else
      COMPREPLY=(\$(compgen -W "${names% }" -- "\$cur"))
    fi
    return
  fi
  local words=""
  case "\$command" in
${cases}  esac
  COMPREPLY=(\$(compgen -W "\$words" -- "\$cur") \$(compgen -f -- "\$cur"))
}
complete -o filenames -F _parcelink_cli parcelink-cli
COMPLETION
