#!/usr/bin/env bash
# The man pages name everything the programs' help does: every option of the agent and of the
# simulator, and every command the simulator takes on standard input.
#   man_pages_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
failed=0
# Whether `page` has a macro line (.B, .BI, .BR, .TP ...) naming `word` in its roff form.
named() {
  local page=$1 word=$2
  local roff=${word//-/\\-}
  grep -E '^\.' "$page" | grep -qF -- "$roff" || return 1
  grep -E '^\.' "$page" | grep -F -- "$roff" | grep -qE -- "(^|[ \"])$(printf '%s' "$roff" | sed 's/[\\.]/\\&/g')([ \"=]|$)"
}
expect() {
  if ! named "$1" "$2"; then
    echo "FAIL: $(basename "$1") does not name $2" >&2
    failed=1
  fi
}

# The agent: each option line of -h starts with the option.
agent_page=$src/packaging/man/dnp3-agent.8.in
mapfile -t options < <("$build/dnp3-agent" -h | sed -n 's/^  \(-[a-z][a-z0-9-]*\).*/\1/p' | sort -u)
[ "${#options[@]}" -gt 5 ] || { echo "FAIL: no options read from dnp3-agent -h" >&2; exit 1; }
for o in "${options[@]}"; do expect "$agent_page" "$o"; done

# The simulator: every --option its help mentions, and every command of its "help".
sim_page=$src/packaging/man/dnp3-outstation-sim.1.in
mapfile -t options < <("$build/dnp3-outstation-sim" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ "${#options[@]}" -gt 10 ] || { echo "FAIL: no options read from dnp3-outstation-sim --help" >&2; exit 1; }
for o in "${options[@]}"; do expect "$sim_page" "$o"; done
mapfile -t commands < <(printf 'help\nquit\n' | "$build/dnp3-outstation-sim" --port 0 --quiet |
  sed -n 's/^help \([a-z][a-z-]*\).*/\1/p' | sort -u)
[ "${#commands[@]}" -gt 5 ] || { echo "FAIL: no commands read from the simulator's help" >&2; exit 1; }
for c in "${commands[@]}"; do expect "$sim_page" "$c"; done

[ "$failed" -eq 0 ] && echo "man pages: ok"
exit "$failed"
