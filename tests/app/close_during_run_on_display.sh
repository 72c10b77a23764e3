#!/usr/bin/env bash
# The real program on a virtual X display, closed during a run as a user would close it:
# a clip named on the command line converts; meanwhile the user picks another format and quality.
# The window's close button asks first: No keeps the run going; Yes ends the window within 3
# seconds, leaves no encoder running and no partial output, and saves the settings, so that the
# next start converts with the format and quality picked.
# Usage: close_during_run_on_display.sh VELMORA
# DISPLAY_TEST_SHOTS=folder keeps the pictures the test looks at.
source "$(dirname "$0")/display_test_lib.sh"
on_display "$@"
velmora=$2
setup_home
settings="$XDG_CONFIG_HOME/Kestrane/Velmora.reg"
# A saved value: reg_value SECTION NAME, e.g. reg_value "" "Format Id" or reg_value MP4 Quality.
reg_value() {
  local section='Software\Kestrane\Velmora'
  [[ -n "$1" ]] && section+="\\$1"
  awk -v want="[$section]" -v name="\"$2\"" -F= '
    /^\[/ { inside = ($0 == want) }
    inside && $1 == name { sub(/^dword:/, "", $2); print $2 }' "$settings" | tr -d '\r'
}
encoder_running() { pgrep -f "(Plugin\.dat|ffmpeg) .*$work" >/dev/null; }
program_ended() { ! kill -0 "$pid" 2>/dev/null; }

# A clip that takes half a minute to convert: the encoder runs no faster than it plays.
make_clip "$work/long clip.mp4" 30 with-sound
export VELMORA_FFMPEG="$work/bin/slow-ffmpeg"
"$velmora" "$work/long clip.mp4" >"$work/out1.log" 2>&1 &
pid=$!
started+=("$pid")
wait_until 180 log_has 'Plugin\.dat" -i "'"$work"'/long clip\.mp4"' || fail "no run; $(log_tail)"
main=$(main_window)
outdir=$(sed -n 's/^.* - convert: 1 input(s) into //p' "$work/log.txt")
[[ -d "$outdir" ]] || fail "no output folder in the log"

# During the run: MP4 in the format selector (its list opens below it, 23 pixels a line; MP4 is
# the ninth), and the quality slider set to its middle (302 pixels wide at 35,383).
click "$main" 288 310
wait_until 30 has_window window_sized 265x307 || fail "the format list does not open: $(for w in $(windows); do xdotool getwindowname $w; xdotool getwindowgeometry $w; done)"
list=$(window_sized 265x307)
shot "$list" formats
click "$list" 100 $((13 + 23 * 8))
click "$main" 186 392
shot "$main" chosen

# The window's close button (top right): the question; No keeps the run going.
fill() { shot "$main" run; bar_fill "$work/run.png" 690x1+60+560; }
click "$main" 750 11
wait_until 30 has_window other_window || fail "no question on close"
question=$(other_window)
shot "$question" question
press "$question" n
wait_until 30 no_window other_window || fail "the question stays after No"
has_window main_window || fail "No closed the window"
encoder_running || fail "No stopped the encoder"
before=$(fill)
grew() { (($(fill) > before)); }
wait_until 60 grew || fail "the run stands still after No (bar at $before pixels)"
log_has 'Plugin\.dat" -i "'"$work"'/long clip\.mp4"' && ! log_has "convert: .* converted\." ||
  fail "the run ended early; $(log_tail)"

# Close again, Yes: the window is gone within 3 seconds, and with the program its encoder.
click "$main" 750 11
wait_until 30 has_window other_window || fail "no question on the second close"
question=$(other_window)
asked=$(date +%s%N)
press "$question" y
until no_window main_window; do
  (($(date +%s%N) - asked < 3000000000)) || fail "the window stays more than 3 s after Yes"
  sleep 0.1
done
echo "the window was gone $((($(date +%s%N) - asked) / 1000000)) ms after Yes"
wait_until 60 program_ended || fail "the program did not end"
wait "$pid" || fail "exit status $?"
wait_until 30 eval '! encoder_running' || fail "left running: $(pgrep -af "$work" || true)"
leftovers=$(find "$outdir" -maxdepth 1 -type f)
[[ -z "$leftovers" ]] || fail "left in the output folder: $leftovers"
! log_has "convert: .* converted\." || fail "the run was reported as finished"

# The settings were saved as the window went: MP4 and the quality picked during the run.
[[ -f "$settings" ]] || fail "settings not saved"
[[ $(reg_value "" "Format Id") == 00000008 ]] || fail "format not saved: $(reg_value "" "Format Id")"
quality=$(reg_value MP4 Quality)
[[ -n "$quality" && $((16#$quality)) -ge 45 && $((16#$quality)) -le 55 ]] ||
  fail "MP4 quality not saved: ${quality:-none}"

# The next start converts to MP4; its success dialog's Close button and the window's close
# button end it, and the choices are still there.
make_clip "$work/short clip.mp4" 2
"$velmora" "$work/short clip.mp4" >"$work/out2.log" 2>&1 &
pid=$!
started+=("$pid")
wait_until 180 has_window success_dialog || fail "no success dialog on the next start; $(log_tail)"
[[ -s "$outdir/short clip.m4v" ]] || fail "the next start did not convert to MP4 (.m4v): $(ls "$outdir")"
log_has "Plugin\.dat\" -i \"$work/short clip\.mp4\" -f mp4 .* -qscale [0-9]+ " ||
  fail "not the MP4 container at the quality picked: $(log_tail 3)"
dialog=$(success_dialog)
click "$dialog" 337 121
wait_until 30 no_window success_dialog || fail "the success dialog's Close does not close it"
click "$(main_window)" 750 11
wait_until 60 program_ended || fail "the program did not end on its close button"
wait "$pid" || fail "exit status $?"
[[ $(reg_value "" "Format Id") == 00000008 && $(reg_value MP4 Quality) == "$quality" ]] ||
  fail "the choices did not last: $(reg_value "" "Format Id") $(reg_value MP4 Quality)"
echo PASS
