#!/usr/bin/env bash
# The real program on a virtual X display, as a user starts it: "-whyuninstall" opens the
# feedback page (through a stand-in xdg-open) and shows no window; two files named on the command
# line are converted at once, the success dialog opens, and the program ends cleanly after it.
# Usage: program_on_display.sh VELMORA
set -euo pipefail
if [[ "${1:-}" != "--on-display" ]]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || {
    echo "SKIP: xvfb-run or xdotool missing"; exit 0; }
  for attempt in 1 2 3; do
    out=$(xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" "$0" --on-display \
      "$@" 2>&1) && { echo "$out"; exit 0; }
    grep -q "could not connect to display" <<<"$out" || { echo "$out"; exit 1; }
  done
  echo "$out"
  exit 1
fi
velmora=$2
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export SDL_AUDIODRIVER=dummy
mkdir -p "$HOME" "$work/bin"
# Stand-ins for the desktop: they write down what they were asked.
for tool in xdg-open notify-send; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/desktop.log"\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"
fail() { echo "FAIL: $*"; exit 1; }
log() { iconv -f UTF-16 -t UTF-8 "$XDG_DATA_HOME/Velmora/Velmora_log.txt" 2>/dev/null || true; }

# 1. The uninstall switch: the page, no window, the start and end lines in the log.
timeout 20 "$velmora" -whyuninstall >"$work/out1.log" 2>&1 || fail "whyuninstall run: $(cat "$work/out1.log")"
sleep 0.5
grep -q "^xdg-open https://.*/whyuninstall.htm$" "$work/desktop.log" || fail "no feedback page"
log | grep -q "Product Version: 3.4.0.89" || fail "no version line"
log | grep -q "End Velmora 3.4.0.89 - 00:00:" || fail "no end line"
! log | grep -q "convert:" || fail "a window ran"

# 2. Two files on the command line convert at once.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=320x240:r=25 -t 3 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p "$work/first clip.mp4"
cp "$work/first clip.mp4" "$work/second.mp4"
"$velmora" "$work/first clip.mp4" "$work/second.mp4" >"$work/out2.log" 2>&1 &
pid=$!
success=
# Up to three minutes: a loaded machine converts slowly.
for _ in $(seq 1800); do
  # The main window and the success dialog both carry the program's name.
  [[ $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l) -ge 2 ]] && { success=1; break; }
  sleep 0.1
done
[[ -n "$success" ]] || fail "no success dialog; $(log | tail -5)"
out=$(find "$HOME" -name '*.avi' | sort)
[[ $(wc -l <<<"$out") -eq 2 ]] || fail "outputs: $out"
log | grep -q "convert: 2 files were converted." || fail "no completion in the log"
# Close the success dialog, then the window: the program ends on its own.
press_escape() {  # on the window that has the keyboard: the modal dialog, then the main window
  local w
  for w in $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null); do
    # The smaller one is the dialog; without a window manager it has to be given the focus.
    if [[ $(xdotool getwindowgeometry "$w" 2>/dev/null | grep -c "774x652") -eq 0 ]] || \
       [[ $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l) -eq 1 ]]; then
      xdotool windowfocus --sync "$w" 2>/dev/null || true
      xdotool key --clearmodifiers Escape
      sleep 1
      return 0
    fi
  done
}
press_escape  # the success dialog
for _ in $(seq 100); do
  [[ $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l) -le 1 ]] && break
  sleep 0.1
done
[[ $(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l) -eq 1 ]] || fail "the success dialog stays"
press_escape  # the main window
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end"
wait "$pid" || fail "exit status $?"
[[ -f "$XDG_CONFIG_HOME/Kestrane/Velmora.reg" ]] || fail "settings not saved"
echo PASS
