#!/usr/bin/env bash
# Starts the app on a virtual X server (with its own session bus when there is none), saves a
# screenshot once the window has had time to draw, and keeps the app running until it is ended.
set -euo pipefail
exe=${1:?usage: run-headless.sh EXECUTABLE SCREENSHOT}
shot=${2:?usage: run-headless.sh EXECUTABLE SCREENSHOT}

display_num=99
while [ -e "/tmp/.X11-unix/X$display_num" ] || [ -e "/tmp/.X$display_num-lock" ]; do display_num=$((display_num + 1)); done
Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":$display_num"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

launch=("$exe")
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || launch=(dbus-run-session -- "$exe")
"${launch[@]}" &
app_pid=$!

(
  for _ in $(seq 60); do
    sleep 1
    if xdotool search --name '^Tessarind$' >/dev/null 2>&1; then
      sleep 4
      import -window root "$shot" && echo "[run] screenshot saved to $shot"
      exit 0
    fi
  done
  echo "[run] no window titled Tessarind appeared within 60 s; see the log above" >&2
) &

wait "$app_pid"
