# Driving the program's windows on an X display, for the screenshot script and the script tests.
# Source it; every wait is a bounded poll.

# Prints the id of the first visible window whose title matches the extended regular expression,
# once there is one; fails after the given number of seconds.
vyx_wait_window() {
  local title=$1 seconds=${2:-30} deadline id
  deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "No window titled like \"$title\" appeared within $seconds seconds." >&2
  return 1
}

# Waits until no visible window's title matches; fails after the given number of seconds.
vyx_wait_window_gone() {
  local title=$1 seconds=${2:-30} deadline
  deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ]; do
    xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "The window titled like \"$title\" is still there after $seconds seconds." >&2
  return 1
}

# Clicks "Verifica": the button's middle in the window's fixed layout (150, 198; 75 x 25).
vyx_press_verifica() {
  xdotool mousemove --window "$1" 187 210 click 1
}

# Gives the window the keyboard focus and presses a key there, as a keyboard does (Return takes a
# message box's OK button). Not sent to the window itself: the window may be gone before the key's
# release.
vyx_press_key() {
  xdotool windowfocus --sync "$1" && xdotool key "$2"
}

# Closes a window as its title bar's close button does.
vyx_close_window() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/close_window.py" "$1"
}

# Closes a window as its close button does, then waits up to the given number of seconds for the
# process that showed it, a child of this shell, to end; fails when it still runs or ends with a
# status other than 0.
vyx_close_and_reap() {
  local window=$1 pid=$2 seconds=$3 status=0
  vyx_close_window "$window"
  vyx_wait_process "$pid" "$seconds" || return 1
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "Process $pid ended with status $status." >&2; return 1; }
}

# Waits up to the given number of seconds for a process to end; fails while it still runs.
vyx_wait_process() {
  local pid=$1 seconds=${2:-30} deadline
  deadline=$((SECONDS + seconds))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "Process $pid still runs after $seconds seconds." >&2; return 1; }
    sleep 0.1
  done
}

# Starts Openbox with the screenshots' settings (scripts/openbox_rc.xml), its output in the given
# file, and waits up to ten seconds until it manages the display; its process is in vyx_wm_pid.
vyx_wm_pid=""
vyx_start_window_manager() {
  local log=$1 attempt
  openbox --config-file "$(dirname "${BASH_SOURCE[0]}")/openbox_rc.xml" >"$log" 2>&1 &
  vyx_wm_pid=$!
  for attempt in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    if ! kill -0 "$vyx_wm_pid" 2>/dev/null; then
      cat "$log" >&2
      echo "The window manager stopped." >&2
      return 1
    fi
    sleep 0.1
  done
  echo "The window manager did not start within 10 seconds." >&2
  return 1
}

# Takes a window with its title bar into a PNG file once two pictures in a row agree (the window
# has drawn itself and the window manager has marked it active); without time stamps, so that an
# unchanged window gives an unchanged file. The third argument is a scratch folder.
vyx_snap() {
  local window=$1 target=$2 scratch=$3 attempt
  for attempt in $(seq 50); do
    if ! import -window "$window" -frame -define png:exclude-chunks=date,time "png:$scratch/next.png"; then
      echo "Cannot take the picture $target." >&2
      return 1
    fi
    if [ -f "$scratch/last.png" ] && cmp -s "$scratch/next.png" "$scratch/last.png"; then
      mv "$scratch/next.png" "$target"
      rm -f "$scratch/last.png"
      return 0
    fi
    mv "$scratch/next.png" "$scratch/last.png"
    sleep 0.2
  done
  rm -f "$scratch/last.png"
  echo "The window kept changing; no steady picture for $target." >&2
  return 1
}
