# Sourced by the scripts that show the window: without a display they stop here and say how to
# run on a virtual X display instead.
# Usage: require_display SCRIPT_AS_CALLED
require_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<MSG
There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run it on a virtual X display instead:
  xvfb-run -a -s "-screen 0 1024x768x24" $1
MSG
    exit 1
  fi
}
