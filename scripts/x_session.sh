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

# Waits up to the given number of seconds for a process to end; fails while it still runs.
vyx_wait_process() {
  local pid=$1 seconds=${2:-30} deadline
  deadline=$((SECONDS + seconds))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "Process $pid still runs after $seconds seconds." >&2; return 1; }
    sleep 0.1
  done
}
