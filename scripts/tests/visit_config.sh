#!/usr/bin/env bash
# A first start through scripts/visit, with the programs of this build (visit_config.sh BIN), in
# a home folder of its own without XDG_CONFIG_HOME: the entry that launches the program at log-in
# lands in the visit's own configuration folder and points at the program, and the user's
# configuration folder (here that home's .config) stays as it was. The visit is ended, once its
# entry is there, by a TERM to the process group it was started in.
set -uo pipefail
bin=$1
visit=$(cd "$(dirname "$0")/.." && pwd)/visit
entry=autostart/com.marlek.KivaloConnect.desktop
# The bound of a wait on the program's start, as the tests stretch theirs on a loaded machine.
bound=$(awk -v s="${ORVANE_TEST_WAIT_SCALE:-1}" 'BEGIN { if (s + 0 <= 0) s = 1; printf "%d", 1800 * s }')

work=$(mktemp -d)
visitor=
finish() {
  if [ -n "$visitor" ]; then
    kill -TERM -- "-$visitor" 2>/dev/null
    # Its program and stand-in are the visit's children, not ours: gone once the group is empty.
    for _ in $(seq 600); do
      kill -0 -- "-$visitor" 2>/dev/null || break
      sleep 0.1
    done
    wait "$visitor" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/home/.config/autostart"
echo "[Desktop Entry]" > "$work/home/.config/autostart/other.desktop"
before=$(cd "$work/home/.config" && find . -exec ls -ld --time-style=full-iso {} + | sort)

env -u XDG_CONFIG_HOME HOME="$work/home" VISIT_PROGRAMS="$bin" VISIT_DATA="$work/visit" QT_QPA_PLATFORM=offscreen \
  setsid "$visit" > "$work/visit.out" 2>&1 < /dev/null &
visitor=$!

for ((i = 0; i < bound; i++)); do
  [ -s "$work/visit/config/$entry" ] && break
  kill -0 "$visitor" 2>/dev/null || break
  sleep 0.1
done
status=0
if [ ! -s "$work/visit/config/$entry" ]; then
  echo "FAILED: no entry in the visit's configuration folder; the visit said:" >&2
  cat "$work/visit.out" >&2
  tail -n 40 "$work/visit/appData/Log.txt" >&2 2>/dev/null
  status=1
elif ! grep -qxF "Exec=$bin/acceptor --hideSplashScreen" "$work/visit/config/$entry"; then
  echo "FAILED: the entry does not start $bin/acceptor:" >&2
  cat "$work/visit/config/$entry" >&2
  status=1
fi
after=$(cd "$work/home/.config" && find . -exec ls -ld --time-style=full-iso {} + | sort)
if [ "$before" != "$after" ]; then
  echo "FAILED: the visit changed the user's configuration folder:" >&2
  diff <(echo "$before") <(echo "$after") >&2
  status=1
fi
[ $status -ne 0 ] || echo "a visit keeps its entry in its own configuration folder; the user's is as it was"
exit $status
