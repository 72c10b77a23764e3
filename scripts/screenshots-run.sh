#!/usr/bin/env bash
# Takes the pictures of a conversion run under docs/: the main window during the run and the
# success dialog at its end, from the window tests (offscreen, real encoder).
# Usage: scripts/screenshots-run.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mkdir -p "$here/docs"
VELMORA_SCREENSHOTS="$here/docs" QT_QPA_PLATFORM=offscreen \
  "$build/bin/app_tests" --gtest_filter='RunTest.TwoFiles*'
ls -l "$here/docs/main_window_run.png" "$here/docs/success_dialog.png"
