# bash completion for tavrin: the subcommands, their long options, and file names of the
# kind each argument takes. Needs only bash itself.

# The options the three checking tools share for CI use.
_tavrin_ci_options="--sarif --junit --gnu --quiet --waivers --baseline"

_tavrin_options() {
  case $1 in
    run-checks)
      echo "--help --top --max-fanout --feedthrough-pattern --out-prefix --lib --syntax" \
        "--jobs $_tavrin_ci_options" ;;
    find-repeater-flops)
      echo "--help --top --in --out --all --in-prefix --out-prefix --lib --no-lib" \
        "--syntax --jobs $_tavrin_ci_options" ;;
    generate-gate-netlist)
      echo "--help" ;;
    def-checks)
      echo "--help --routed --lef --feedthrough-prefix --pct-threshold --abs-threshold-um" \
        "--deviation-pct --out-prefix --viewer-json --top-n --syntax --image" \
        "--image-size --jobs $_tavrin_ci_options" ;;
    view)
      echo "--help --routed --lef --syntax" ;;
  esac
}

# Files ending in one of the extensions given, and directories to descend into. Inputs
# are offered compressed too (x.def.gz): every reader inflates a gzip file. Each name is
# one word, also with blanks or glob characters in it.
_tavrin_files() {
  local cur=$1 ext
  shift
  compopt -o filenames 2>/dev/null
  for ext in "$@"; do
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$ext" -- "$cur")
  done
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
}

_tavrin() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$' \t\n'
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    local commands="run-checks find-repeater-flops generate-gate-netlist def-checks view"
    [[ $cur == -* ]] && commands="--help --version"
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]}
  # "--lib=a.lib" arrives as the words "--lib", "=", "a.lib".
  if [[ $cur == "=" ]]; then
    cur=""
  elif [[ $prev == "=" ]] && ((COMP_CWORD >= 3)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_tavrin_options "$command")" -- "$cur"))
    return
  fi

  if [[ $prev == --syntax ]]; then
    COMPREPLY=($(compgen -W "subset full" -- "$cur"))
    return
  fi
  case $prev in
    --sarif) _tavrin_files "$cur" sarif json; return ;;
    --junit) _tavrin_files "$cur" xml; return ;;
    --waivers) _tavrin_files "$cur" txt waivers; return ;;
    --baseline) _tavrin_files "$cur" json sarif; return ;;
    --jobs) return ;;
  esac
  case $command in
    run-checks | find-repeater-flops)
      case $prev in
        --lib) _tavrin_files "$cur" lib lib.gz ;;
        --top | --max-fanout | --feedthrough-pattern | --out-prefix | --in | --out | \
          --in-prefix) ;;
        *) _tavrin_files "$cur" v v.gz ;;
      esac
      ;;
    def-checks)
      case $prev in
        --viewer-json) _tavrin_files "$cur" json ;;
        --image) _tavrin_files "$cur" png svg ;;
        --lef) _tavrin_files "$cur" lef lef.gz ;;
        --feedthrough-prefix | --pct-threshold | --abs-threshold-um | --deviation-pct | \
          --top-n | --out-prefix | --image-size) ;;
        *) _tavrin_files "$cur" def def.gz ;;
      esac
      ;;
    view)
      case $prev in
        --routed) _tavrin_files "$cur" def def.gz ;;
        --lef) _tavrin_files "$cur" lef lef.gz ;;
        *) _tavrin_files "$cur" def def.gz json ;;
      esac
      ;;
    generate-gate-netlist)
      if ((COMP_CWORD == 2)); then
        _tavrin_files "$cur" v
      elif ((COMP_CWORD == 3)); then
        _tavrin_files "$cur" lib
      fi
      ;;
  esac
}

complete -o default -F _tavrin tavrin
