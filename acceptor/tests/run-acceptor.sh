#!/usr/bin/env bash
# Starts the program's step server on a fresh user-data folder, runtime folder and an empty
# simulated watch folder: run-acceptor.sh PROGRAM [CONFIG_URL]. A TERM is passed on to the program.
set -u
program=$1
data=$(mktemp -d)
mkdir -p "$data/appData" "$data/watches"
# A runtime folder of its own: the single-instance lock of another run would refuse the
# application.
mkdir -m 700 "$data/runtime"
export XDG_RUNTIME_DIR="$data/runtime"
args=(--test --appData "$data/appData" --hideSplashScreen)
[ $# -ge 2 ] && args+=(--setEnv "$2")
args+=(--watches "$data/watches")
export QT_QUICK_BACKEND=software
"$program" "${args[@]}" &
child=$!
trap 'kill "$child" 2>/dev/null; wait "$child"; rm -rf "$data"; exit 1' TERM
wait "$child"
status=$?
rm -rf "$data"
exit $status
