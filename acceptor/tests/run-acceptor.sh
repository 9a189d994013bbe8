#!/usr/bin/env bash
# Starts the program's step server: run-acceptor.sh PROGRAM [CONFIG_URL]. The user data, the
# runtime and configuration folders and the simulated watches are appData/, runtime/, config/
# and watches/ of FEATURE_DATA when it is set (the client fills them), else of a fresh folder
# removed at the end. A TERM is passed on to the program.
set -u
program=$1
if [ -n "${FEATURE_DATA:-}" ]; then
  data=$FEATURE_DATA
  owned=0
else
  data=$(mktemp -d)
  owned=1
fi
mkdir -p "$data/appData" "$data/watches"
# A runtime folder of its own: the single-instance lock of another run would refuse the
# application.
mkdir -p -m 700 "$data/runtime"
export XDG_RUNTIME_DIR="$data/runtime"
# And a configuration folder of its own, where a first start puts its entry that launches it at
# log-in.
export XDG_CONFIG_HOME="$data/config"
cleanup() { [ "$owned" -eq 1 ] && rm -rf "$data"; }
args=(--test --appData "$data/appData")
[ $# -ge 2 ] && args+=(--setEnv "$2")
args+=(--watches "$data/watches")
# The program draws in software itself; no renderer is chosen for it.
unset QT_QUICK_BACKEND
"$program" "${args[@]}" &
child=$!
trap 'kill "$child" 2>/dev/null; wait "$child"; cleanup; exit 1' TERM
wait "$child"
status=$?
cleanup
exit $status
