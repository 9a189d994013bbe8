#!/usr/bin/env bash
# Runs a command on an X server of its own: run-on-own-display.sh COMMAND [ARGS...]. The server
# picks a free display itself and names it when it is ready (-displayfd), so tests started at
# the same moment never race for one display number; -noreset keeps it from resetting when its
# last client leaves, which drops a client that connects meanwhile. Its exit status is the
# command's.
set -u
coproc XSERVER { exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null; }
server=$XSERVER_PID
display=
if ! read -r -t 60 display <&"${XSERVER[0]}" || [ -z "$display" ]; then
  echo "run-on-own-display.sh: the X server did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
