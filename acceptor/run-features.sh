#!/usr/bin/env bash
# Runs cucumber's features against a step server program:
#   run-features.sh FEATURES_DIR [--tags EXPRESSION] [--expect-failure] [--expect TEXT]... -- PROGRAM ARGS...
# Starts the program, waits until it listens on the step port (a probe connect would take its
# one connection, so the socket table is read instead), runs cucumber, and passes its verdict
# on: 0 when cucumber passed (or, with --expect-failure, failed with every TEXT in its output)
# and the program ended by itself with status 0.
set -u
port=3902
features=$1
shift
expect_failure=0
expected=()
tags=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    --expect-failure) expect_failure=1 ;;
    --expect) shift; expected+=("$1") ;;
    --tags) shift; tags+=(--tags "$1") ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
shift

listening() { ss -ltnH "sport = :$port" | grep -q LISTEN; }

if listening; then
  echo "port $port is taken before the start" >&2
  exit 1
fi

"$@" &
pid=$!
for _ in $(seq 600); do
  listening && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! listening; then
  echo "the step server never listened on port $port" >&2
  kill "$pid" 2>/dev/null
  wait "$pid"
  exit 1
fi

output=$(mktemp)
trap 'rm -f "$output"' EXIT
cucumber --no-color --format pretty "${tags[@]}" --require "$features" "$features" 2>&1 | tee "$output"
cucumber_status=${PIPESTATUS[0]}

# The program ends once the client has gone; one that outlives it is ended by its pid.
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the step server outlived its client" >&2
  kill "$pid"
  wait "$pid"
  exit 1
fi
wait "$pid"
program_status=$?

verdict=0
if [ "$program_status" -ne 0 ]; then
  echo "the step server ended with status $program_status" >&2
  verdict=1
fi
if [ "$expect_failure" -eq 1 ]; then
  if [ "$cucumber_status" -eq 0 ]; then
    echo "cucumber passed a run meant to fail" >&2
    verdict=1
  fi
  for text in "${expected[@]}"; do
    if ! grep -qF -- "$text" "$output"; then
      echo "cucumber's output lacks: $text" >&2
      verdict=1
    fi
  done
elif [ "$cucumber_status" -ne 0 ]; then
  verdict=1
fi
exit $verdict
