#!/usr/bin/env bash
# scripts/visit with program arguments that the program would ignore as a whole, and with ones it
# reads, in a home folder of its own. A refused line ends before the build; a line that passes
# ends here at a watch the fixtures do not have, so nothing is ever built or started. Should the
# script go on to build, the cmake on its PATH notes it and fails.
set -uo pipefail
visit=$(cd "$(dirname "$0")/.." && pwd)/visit

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/bin"
printf '#!/bin/sh\ntouch "%s/built"\nexit 1\n' "$work" > "$work/bin/cmake"
chmod +x "$work/bin/cmake"

failures=0
# WATCH | program arguments, one a line | status | what its standard error says
check() {
  local watch=$1 arguments=$2 status=$3 says=$4 got output
  local line=()
  [ -z "$arguments" ] || mapfile -t line <<< "$arguments"
  output=$(env -u XDG_DATA_HOME HOME="$work/home" PATH="$work/bin:$PATH" "$visit" "$watch" -- "${line[@]}" 2>&1 < /dev/null)
  got=$?
  if [ "$got" != "$status" ] || [[ $output != *"$says"* ]] || [[ $output == *"Visit of "* ]] ||
     [ -e "$work/built" ] || [ -n "$(ls -A "$work/home")" ]; then
    echo "FAILED: scripts/visit $watch -- ${line[*]}: status $got (wanted $status), wanted \"$says\" in:" >&2
    echo "$output" >&2
    [ ! -e "$work/built" ] || echo "(it went on to build)" >&2
    [ -z "$(ls -A "$work/home")" ] || echo "(it wrote into the home folder: $(ls -A "$work/home"))" >&2
    failures=$((failures + 1))
    rm -rf "$work/built" "$work/home" && mkdir "$work/home"
  fi
}

refused="scripts/visit: not started. With '"
absent="No simulated watch 'NOSUCHWATCH'"
# The default watch: refused before anything else.
check SYSTEST0002 $'-platform\noffscreen' 2 "QT_QPA_PLATFORM=offscreen scripts/visit"
check SYSTEST0002 $'--platform=xcb' 2 "QT_QPA_PLATFORM=xcb scripts/visit"
check SYSTEST0002 $'--help' 2 "$refused--help' on its command line (not an option of the program)"
check SYSTEST0002 $'-test' 2 "$refused-test' on its command line (not an option of the program, whose"
check SYSTEST0002 $'--appData\n/tmp/x\n--watches' 2 "$refused--watches' on its command line (without its value)"
check SYSTEST0002 $'--hideSplashScreen=yes' 2 "$refused--hideSplashScreen=yes' on its command line (a switch"
# Lines the program reads pass on to the watch.
check NOSUCHWATCH '' 2 "$absent"
check NOSUCHWATCH $'--setEnv\ntest\n--hideSplashScreen' 2 "$absent"
check NOSUCHWATCH $'--setEnv\n-platform' 2 "$absent"
check NOSUCHWATCH $'--setEnv=-x\n--hw-gfx\n--allowMultiple\n--fromInstaller' 2 "$absent"
check NOSUCHWATCH $'--appData=/tmp/x\n-\nwords\n--\n-platform\noffscreen' 2 "$absent"

[ $failures -eq 0 ] || exit 1
echo "scripts/visit refuses every line the program would ignore, before its build"
