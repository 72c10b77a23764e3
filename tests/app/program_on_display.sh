#!/usr/bin/env bash
# The real program on a virtual X display, as a user starts it:
# 1. "-whyuninstall" opens the feedback page (through a stand-in xdg-open) and shows no window.
# 2. Two files and a link to a page of the loopback server, named on the command line, are
#    listed in that order and converted at once: the progress bar grows, the status box shows the
#    elapsed and remaining time, and the success dialog lists the three outputs.
# 3. The success dialog's Play Video opens the output with the desktop's default program, and Open
#    Folder asks the file manager on the session bus to show the selected output (a stand-in
#    service), or, with no file manager there, opens the folder; the program then ends cleanly.
# Usage: program_on_display.sh VELMORA FILE_MANAGER_STANDIN
# DISPLAY_TEST_SHOTS=folder keeps the pictures the test looks at.
source "$(dirname "$0")/display_test_lib.sh"
WITH_BUS=1 on_display "$@"
velmora=$2
standin=$3
server=$(cd "$(dirname "$0")/../web" && pwd)/test_server.py
setup_home

# 1. The uninstall switch: the page, no window, the start and end lines in the log.
timeout 20 "$velmora" -whyuninstall >"$work/out1.log" 2>&1 || fail "whyuninstall run: $(cat "$work/out1.log")"
sleep 0.5
grep -q "^xdg-open https://.*/whyuninstall.htm$" "$work/desktop.log" || fail "no feedback page"
log_has "Product Version: 3.4.0.89" || fail "no version line"
log_has "End Velmora 3.4.0.89 - 00:00:" || fail "no end line"
! log_has "convert:" || fail "a window ran"
: >"$work/desktop.log"

# 2. Two files and a link on the command line. The encoder runs no faster than the clips play, so
# that the run can be watched; the first clip is long enough for the remaining time to show.
make_clip "$work/first clip.mp4" 12 with-sound
make_clip "$work/second clip.mp4" 3
inputs=("$work/first clip.mp4" "$work/second clip.mp4")
names=("first clip" "second clip")
if command -v yt-dlp >/dev/null; then
  mkdir "$work/web"
  make_clip "$work/web/clip.mp4" 3
  printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Loopback Clip</title></head>\n<body><video controls src="clip.mp4"></video></body></html>\n' \
    >"$work/web/page.html"
  python3 "$server" --dir "$work/web" >"$work/server.out" 2>&1 &
  started+=("$!")
  wait_until 30 grep -qs '^PORT ' "$work/server.out" || fail "no loopback server"
  port=$(sed -n 's/^PORT //p' "$work/server.out")
  inputs+=("http://127.0.0.1:$port/files/page.html")
  names+=("Loopback Clip")
else
  echo "SKIP: the link part (yt-dlp is not installed; scripts/install-deps.sh installs it)"
fi
count=${#inputs[@]}
VELMORA_FFMPEG="$work/bin/slow-ffmpeg" "$velmora" "${inputs[@]}" >"$work/out2.log" 2>&1 &
pid=$!
started+=("$pid")

# The entries are listed in the order given, once each.
wait_until 60 log_has "convert: $count input\(s\) into " || fail "the run did not start; $(log_tail)"
sed -n 's/^.* - \[add files or urls\] //p' "$work/log.txt" >"$work/added.txt"
printf '%s\n' "${inputs[@]}" | cmp -s - "$work/added.txt" ||
  fail "entries: $(cat "$work/added.txt")"
main=$(main_window)

# While the first clip converts: the bar's fill grows, and the status box shows the time lines
# (the status label is 215x57 at 525,467; its three lines of text are 18 pixels apart).
encoding_first() { log_has 'Plugin\.dat" -i "'"$work"'/first clip\.mp4"'; }
wait_until 180 encoding_first || fail "the first clip is not encoded; $(log_tail)"
fill_now() { shot "$main" run; bar_fill "$work/run.png" 690x1+60+560; }
bar_started() { first_fill=$(fill_now); ((first_fill > 0)); }
wait_until 120 bar_started || fail "the progress bar stays empty"
bar_grew() { later_fill=$(fill_now); ((later_fill > first_fill)); }
wait_until 120 bar_grew || fail "the progress bar stays at $first_fill pixels"
time_lines_shown() {
  shot "$main" status
  [[ $(lit_share "$work/status.png" 215x18+525+485) != 0 ]] &&
    [[ $(lit_share "$work/status.png" 215x18+525+503) != 0 ]]
}
wait_until 120 time_lines_shown || fail "the status box shows no elapsed and remaining time"

# The success dialog lists the outputs, converted in the order of the list.
wait_until 300 has_window success_dialog || fail "no success dialog; $(log_tail)"
dialog=$(success_dialog)
shot "$dialog" success
lines=$(text_lines "$work/success.png" 385x66+11+34)
((lines == count)) || fail "the success dialog lists $lines outputs, not $count"
log_has "convert: $count files were converted\." || fail "no completion in the log"
grep -E 'createprocess ".*/Plugin\.dat"' "$work/log.txt" | sed 's/.* -y "\(.*\)"$/\1/' >"$work/outputs.txt"
outdir=$(dirname "$(head -1 "$work/outputs.txt")")
for name in "${names[@]}"; do echo "$outdir/$name.avi"; done | cmp -s - "$work/outputs.txt" ||
  fail "outputs in the wrong order: $(cat "$work/outputs.txt")"
while read -r output; do
  [[ -s "$output" ]] || fail "no output $output"
done <"$work/outputs.txt"
[[ $(find "$outdir" -maxdepth 1 -name '*.avi' | wc -l) -eq $count ]] || fail "other files in $outdir"
# After the run the status box reads "Ready" alone: its second line is dark again.
shot "$main" ready
[[ $(lit_share "$work/ready.png" 215x18+525+485) == 0 ]] || fail "the time lines stay after the run"

# 3. The desktop, from the success dialog (buttons 120x25 at 10,109, 144,109 and 277,109; the
# list's lines are 14 pixels high from 33). Play Video opens the selected (first) output.
click "$dialog" 70 121
wait_until 30 grep -q . "$work/desktop.log" || fail "Play Video called nothing; $(log_tail)"
[[ $(cat "$work/desktop.log") == "xdg-open $outdir/first clip.avi" ]] ||
  fail "Play Video: $(cat "$work/desktop.log")"
: >"$work/desktop.log"
if [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  # Open Folder on the second line: the file manager shows that output, selected.
  "$standin" "$work/file_manager.log" >"$work/standin.out" 2>&1 &
  manager=$!
  started+=("$manager")
  wait_until 60 grep -qs '^ready$' "$work/standin.out" || fail "no file manager stand-in: $(cat "$work/standin.out")"
  click "$dialog" 100 54
  click "$dialog" 204 121
  wait_until 30 test -s "$work/file_manager.log" || fail "Open Folder reached no file manager"
  uri=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$outdir/second clip.avi")
  [[ $(cat "$work/file_manager.log") == "ShowItems $uri" ]] ||
    fail "Open Folder: $(cat "$work/file_manager.log")"
  [[ ! -s "$work/desktop.log" ]] || fail "Open Folder also called $(cat "$work/desktop.log")"
  kill "$manager"
  wait "$manager" 2>/dev/null || true
fi
# With no file manager on the bus (or no bus), Open Folder opens the folder.
click "$dialog" 204 121
wait_until 30 grep -q . "$work/desktop.log" || fail "Open Folder without a file manager called nothing"
[[ $(cat "$work/desktop.log") == "xdg-open $outdir" ]] || fail "Open Folder: $(cat "$work/desktop.log")"
! log_has "ShellExecute error|MessageBox:" || fail "an error was shown: $(log_tail)"

# Escape closes the success dialog, then the window: the program ends.
press "$dialog" Escape
wait_until 30 no_window success_dialog || fail "the success dialog stays"
press "$main" Escape
wait_until 30 eval '! kill -0 "$pid" 2>/dev/null' || fail "the program did not end"
wait "$pid" || fail "exit status $?"
[[ -f "$XDG_CONFIG_HOME/Kestrane/Velmora.reg" ]] || fail "settings not saved"
echo PASS
