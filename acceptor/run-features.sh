#!/usr/bin/env bash
# Runs cucumber's features against a step server program:
#   run-features.sh FEATURES_DIR [--feature FILE]... [--tags EXPRESSION] [--expect-failure] [--expect TEXT]...
#     -- PROGRAM ARGS...
# Starts the program, waits until it listens on the step port (a probe connect would take its
# one connection, so the socket table is read instead), runs cucumber on the given feature
# files (all of the folder when none is given), and passes its verdict on: 0 when cucumber
# passed (or, with --expect-failure, failed with every TEXT in its output), the program ended
# by itself with status 0 and its error output holds no sanitizer report.
# Program and client share one fresh folder, FEATURE_DATA: the user data in appData/, the
# simulated watches in watches/; the client's support code fills it before the first step.
set -u
port=3902
features=$1
shift
expect_failure=0
expected=()
tags=()
files=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    --expect-failure) expect_failure=1 ;;
    --expect) shift; expected+=("$1") ;;
    --tags) shift; tags+=(--tags "$1") ;;
    --feature) shift; files+=("$features/$1") ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
shift
[ ${#files[@]} -eq 0 ] && files=("$features")

FEATURE_DATA=$(mktemp -d)
export FEATURE_DATA
mkdir -p "$FEATURE_DATA/appData" "$FEATURE_DATA/watches"
# A configuration folder of the run's own: a first start puts its entry that launches it at
# log-in there, never into the user's.
export XDG_CONFIG_HOME="$FEATURE_DATA/config"
output=$FEATURE_DATA/cucumber.out
errors=$FEATURE_DATA/program.err
# A failed run shows the end of the program's log; KEEP_FEATURE_DATA keeps the whole folder.
finish() {
  status=$?
  if [ "$status" -ne 0 ] && [ -f "$FEATURE_DATA/appData/Log.txt" ]; then
    echo "--- the end of the program's log:" >&2
    tail -n 150 "$FEATURE_DATA/appData/Log.txt" >&2
  fi
  if [ -n "${KEEP_FEATURE_DATA:-}" ]; then
    echo "feature data kept in $FEATURE_DATA" >&2
  else
    rm -rf "$FEATURE_DATA"
  fi
}
trap finish EXIT

listening() { ss -ltnH "sport = :$port" | grep -q LISTEN; }

if listening; then
  echo "port $port is taken before the start" >&2
  exit 1
fi

# The program's error output is kept for the sanitizer check and passed on once it ended.
"$@" 2>"$errors" &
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
  cat "$errors" >&2
  exit 1
fi

cucumber --no-color --format pretty "${tags[@]}" --require "$features" "${files[@]}" 2>&1 | tee "$output"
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
  cat "$errors" >&2
  exit 1
fi
wait "$pid"
program_status=$?

cat "$errors" >&2
verdict=0
if grep -E "ERROR: AddressSanitizer|runtime error:|LeakSanitizer" "$errors" >/dev/null 2>&1; then
  echo "the step server's error output holds a sanitizer report" >&2
  verdict=1
fi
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
