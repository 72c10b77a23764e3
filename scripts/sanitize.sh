#!/usr/bin/env bash
# Builds the project with sanitizers and runs its tests; any sanitizer report fails the run.
#
#   scripts/sanitize.sh [address] [CTEST-ARGS...]  AddressSanitizer + UndefinedBehaviorSanitizer
#                                                   into build-asan/: labels unit and media
#   scripts/sanitize.sh thread [CTEST-ARGS...]      ThreadSanitizer into build-tsan/: the threaded
#                                                   parts (log, runner, redirector, HTTP reader, ...)
#
# Reports of every instrumented process (the tests and the programs they start) are written to
# <build>/sanitizer-logs/ and printed at the end. The tree is configured once and rebuilt
# incrementally (through ccache when present). Extra arguments go to ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=address
if [[ $# -gt 0 && ( $1 == address || $1 == thread ) ]]; then
  mode=$1
  shift
fi

supp="$here/tests/sanitize"
case $mode in
  address)
    build="$here/build-asan"
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    ;;
  thread)
    build="$here/build-tsan"
    flags="-fsanitize=thread"
    ;;
esac
logs="$build/sanitizer-logs"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_BENCH=OFF \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
# Programs that run during the build (the skin artwork is drawn by Qt, which is not instrumented
# and so shows races of its own) do not report; the tests below do.
TSAN_OPTIONS="report_bugs=0" ASAN_OPTIONS="detect_leaks=0" cmake --build "$build"

rm -rf "$logs"
mkdir -p "$logs"
common="print_stacktrace=1:log_path=$logs/report"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:$common"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:$common"
export UBSAN_OPTIONS="halt_on_error=1:$common"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp:$common"

status=0
cd "$build"
if [[ $mode == address ]]; then
  ctest --output-on-failure -j "$(nproc)" -L 'unit|media' "$@" || status=$?
else
  # The threaded parts: every unit and media test (log, runner, redirector, watched-video search),
  # the HTTP reader and link resolver tests, and the window's player and conversion runs.
  ctest --output-on-failure -j "$(nproc)" -L 'unit|media' "$@" || status=$?
  ctest --output-on-failure -j "$(nproc)" -R 'HttpDownload|Resolver|DownloadTask|Proxy|PlayerTest|RunTest\.' \
    "$@" || status=$?
fi

shopt -s nullglob
reports=("$logs"/report*)
if [[ ${#reports[@]} -gt 0 ]]; then
  echo "sanitize: ${#reports[@]} sanitizer report(s):" >&2
  for r in "${reports[@]}"; do
    echo "==== $r" >&2
    cat "$r" >&2
  done
  status=1
fi
[[ $status -eq 0 ]] && echo "sanitize: $mode: clean"
exit "$status"
