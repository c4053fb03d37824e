#!/usr/bin/env bash
# Starts the app on a virtual X server (with its own session bus when there is none), saves a
# screenshot once the page has drawn, and keeps the app running until it is ended.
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

# The shell maps its window only once the engine has answered healthy; the page then loads and mounts.
# A blank or half-loaded window has a handful of colours, the drawn home page (text, gradients, its
# sky) thousands: the screenshot is taken once two probes a second apart both show a drawn page, or
# after a bounded wait, whatever is on screen then.
drawn_colours=${TESSARIND_DRAWN_COLOURS:-400}
wait_s=${TESSARIND_DRAW_WAIT_S:-120}
(
  probe=$(mktemp --suffix=.png)
  trap 'rm -f "$probe"' EXIT
  for ((i = 0; i < wait_s; i++)); do
    xdotool search --name '^Tessarind$' >/dev/null 2>&1 && break
    sleep 1
  done
  if ((i >= wait_s)); then
    echo "[run] no window titled Tessarind appeared within $wait_s s; see the log above" >&2
    exit 0
  fi
  seen=0
  for ((; i < wait_s; i++)); do
    sleep 1
    import -window root "$probe" 2>/dev/null || continue
    colours=$(convert "$probe" -format %k info: 2>/dev/null || echo 0)
    if ((colours >= drawn_colours)); then seen=$((seen + 1)); else seen=0; fi
    ((seen >= 2)) && break
  done
  ((seen >= 2)) || echo "[run] the page had not drawn within $wait_s s; saving the screen as it is" >&2
  # The home page's steps fade in during their first second.
  sleep 1
  import -window root "$shot" && echo "[run] screenshot saved to $shot"
) &

wait "$app_pid"
