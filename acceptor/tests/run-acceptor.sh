#!/usr/bin/env bash
# Starts the program's step server on a fresh user-data folder and a copy of the simulated
# watch folder: run-acceptor.sh PROGRAM [CONFIG_URL]
set -eu
program=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/appData" "$data/watches"
cp -r "$(dirname "$0")/data/watches/." "$data/watches/"
args=(--test --appData "$data/appData" --watches "$data/watches" --hideSplashScreen)
[ $# -ge 2 ] && args+=(--setEnv "$2")
"$program" "${args[@]}"
