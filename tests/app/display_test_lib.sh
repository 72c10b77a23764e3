# Shared by the tests that drive the real program on a virtual X display (sourced, not run):
# starting on a fresh Xvfb display, a private home with stand-ins for the desktop, the run log,
# and finding, clicking and looking at the program's windows as a user would.
# Window geometry is the program's own: the main window is 774x652, the success dialog 408x146.

set -eEuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

# Re-runs the calling script with "--on-display" first on a fresh Xvfb display and ends; returns
# at once when already there. With WITH_BUS=1 the script also gets a session bus of its own that
# starts no services by itself (so a file manager installed on the machine never answers).
on_display() {
  [[ "${1:-}" == "--on-display" ]] && return 0
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null ||
    { echo "SKIP: xvfb-run, xdotool or import missing (scripts/install-deps.sh)"; exit 0; }
  local bus=() config out
  if [[ -n "${WITH_BUS:-}" ]]; then
    if command -v dbus-run-session >/dev/null; then
      config=$(mktemp)
      cat >"$config" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
      bus=(dbus-run-session --config-file="$config" --)
    else
      echo "SKIP: no session bus (dbus-run-session missing): the file manager is not asked"
    fi
  fi
  for _ in 1 2 3; do
    out=$(xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" "${bus[@]}" "$0" \
      --on-display "$@" 2>&1) && { echo "$out"; rm -f "${config:-}"; exit 0; }
    grep -q "could not connect to display" <<<"$out" || break
  done
  echo "$out"
  rm -f "${config:-}"
  exit 1
}

started=()  # the processes this test started, ended at its end
fail() {
  echo "FAIL: $*"
  exit 1
}
cleanup() {
  local p
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${started[@]}"; do wait "$p" 2>/dev/null || true; done
  if [[ -n "${DISPLAY_TEST_SHOTS:-}" && -n "${work:-}" ]]; then
    read_log
    cp "$work/log.txt" "$DISPLAY_TEST_SHOTS/"
  fi
  [[ -n "${work:-}" ]] && rm -rf "$work"
}

# A private home in a temp folder $work, with stand-ins for the desktop's programs on PATH that
# write down what they were asked in $work/desktop.log, and an ffmpeg wrapper $work/bin/slow-ffmpeg
# that encodes no faster than the input plays (for VELMORA_FFMPEG), so that a run takes real time.
setup_home() {
  work=$(mktemp -d)
  trap cleanup EXIT
  export HOME="$work/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export SDL_AUDIODRIVER=dummy
  mkdir -p "$HOME" "$work/bin"
  local tool
  for tool in xdg-open notify-send; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/desktop.log"\n' "$tool" "$work" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
  done
  printf '#!/bin/sh\nexec "%s" -readrate 1 "$@"\n' "$(command -v ffmpeg)" >"$work/bin/slow-ffmpeg"
  chmod +x "$work/bin/slow-ffmpeg"
  touch "$work/desktop.log"
  export PATH="$work/bin:$PATH"
}

# A test clip: make_clip PATH SECONDS [with-sound]
make_clip() {
  local sound=(-an)
  [[ "${3:-}" == with-sound ]] && sound=(-f lavfi -i "sine=f=440:d=$2" -c:a aac)
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=320x240:r=25:d=$2" "${sound[@]}" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$1"
}

# The run log as text in $work/log.txt (the program writes it in UTF-16 with CR LF).
read_log() {
  { iconv -f UTF-16 -t UTF-8 "$XDG_DATA_HOME/Velmora/Velmora_log.txt" 2>/dev/null || true; } |
    tr -d '\r' >"$work/log.txt"
}
# True when a line of the run log matches the extended regular expression.
log_has() {
  read_log
  grep -Eq -- "$1" "$work/log.txt"
}
log_tail() {
  read_log
  tail -n "${1:-8}" "$work/log.txt"
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# The program's visible windows that carry its name (a popup list may carry none), and a visible
# window by its size.
windows() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null || true; }
window_sized() {  # window_sized WxH: the first visible window of that size
  local w
  for w in $(xdotool search --onlyvisible --name '.*' 2>/dev/null || true); do
    if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "Geometry: $1\$"; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
main_window() { window_sized 774x652; }
success_dialog() { window_sized 408x146; }
other_window() {  # the visible program window that is neither the main window nor the success dialog
  local w
  for w in $(windows); do
    xdotool getwindowgeometry "$w" 2>/dev/null | grep -Eq "Geometry: (774x652|408x146)$" ||
      { echo "$w"; return 0; }
  done
  return 1
}
has_window() { "$@" >/dev/null; }
no_window() { ! "$@" >/dev/null; }

# click WINDOW X Y: a left click at a point of the window, as the user's mouse would.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}
# press WINDOW KEY: without a window manager a window gets the keyboard only when given it.
press() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --clearmodifiers "$2"
  sleep 0.3
}

# shot WINDOW NAME: a picture of the window in $work/NAME.png (copied to $DISPLAY_TEST_SHOTS
# when that names a folder, to look at; the run log goes there at the end).
shot() {
  import -window "$1" "$work/$2.png"
  if [[ -n "${DISPLAY_TEST_SHOTS:-}" ]]; then cp "$work/$2.png" "$DISPLAY_TEST_SHOTS/"; fi
}

# lit_share IMAGE WxH+X+Y: the share of the area's pixels brighter than the threshold (0..1).
lit_share() {
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 35% -format '%[fx:mean]' info:
}

# text_lines IMAGE WxH+X+Y: how many lines of text the area shows (bands of pixel rows that
# differ from the row's first pixel).
text_lines() {
  convert "$1" -crop "$2" +repage -depth 8 txt:- | awk -F'[(,):]' '
    NR > 1 {
      y = $2 + 0; v = $4 + $5 + $6
      if (!(y in first)) first[y] = v
      if (v - first[y] > 150 || first[y] - v > 150) hit[y] = 1
      if (y > last) last = y
    }
    END { for (y = 0; y <= last; y++) { if (hit[y] && !prev) n++; prev = hit[y] } print n + 0 }'
}

# bar_fill IMAGE WxH+X+Y: how many pixels of the one-pixel row are the progress bar's blue fill.
bar_fill() {
  convert "$1" -crop "$2" +repage -depth 8 txt:- |
    awk -F'[(,):]' 'NR > 1 && $6 > 150 && $6 > $4 + 60 { n++ } END { print n + 0 }'
}
