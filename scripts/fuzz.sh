#!/usr/bin/env bash
# Runs every fuzz target (tests/fuzz/) with clang's libFuzzer for SECONDS each (default 60) and
# keeps the new corpus entries that reach new code in tests/fuzz/corpus/<target>/. FUZZ_MINIMIZE=1
# also minimises the corpus: its seed-* files stay, other entries only while they add coverage.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 settings media
#
# FUZZ_JOBS=N runs N targets at the same time (default 1); they run under `nice`. The targets are
# built into build-fuzz/ with AddressSanitizer and UndefinedBehaviorSanitizer. A fault is written
# to build-fuzz/crashes/<target>/; once it is mended, copy the file into
# tests/fuzz/crashes/<target>/ so that the replay test keeps it. Exits 1 when a target faulted.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
all=(settings swf_repair adapter_options status_lines video_pages http_reader media flv_repair
  ytdlp_answers browser_cache)
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all[@]}")
jobs=${FUZZ_JOBS:-1}
build="$here/build-fuzz"
samples="$here/../shared/samples"

"$here/scripts/install-deps.sh"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

# Options per target: longer inputs for media and movies; their extra seeds.
options() {
  case $1 in
    media | swf_repair | flv_repair | browser_cache) echo "-max_len=16384" ;;
    http_reader) echo "-max_len=4096" ;;
    *) echo "-max_len=8192" ;;
  esac
}
extra_seeds() {
  [[ -d $samples ]] || return 0
  case $1 in
    media | swf_repair | flv_repair | browser_cache) echo "$samples" ;;
  esac
}

run_one() {
  local t=$1 corpus="$here/tests/fuzz/corpus/$1" fresh="$build/corpus-new/$1"
  local crashes="$build/crashes/$1" log="$build/logs/$1.log"
  mkdir -p "$corpus" "$fresh" "$crashes" "$(dirname "$log")"
  export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
  export UBSAN_OPTIONS="print_stacktrace=1"
  local status=0
  # shellcheck disable=SC2046
  nice -n 10 "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" $(options "$t") \
    "$fresh" "$corpus" $(extra_seeds "$t") >"$log" 2>&1 || status=$?
  if [[ -n ${FUZZ_MINIMIZE:-} ]]; then
    # The seeds and, of the rest, only what reaches code that they do not.
    local kept="$build/corpus-kept/$t"
    rm -rf "$kept"
    mkdir -p "$kept"
    cp "$corpus"/seed-* "$kept"/ 2>/dev/null || true
    if nice -n 10 "$build/bin/fuzz_$t" -merge=1 $(options "$t") "$kept" "$corpus" "$fresh" \
      >"$log.merge" 2>&1; then
      find "$corpus" -type f -delete
      cp "$kept"/* "$corpus"/
    fi
    rm -rf "$kept"
  else
    # Only the new entries that reach code the corpus does not.
    nice -n 10 "$build/bin/fuzz_$t" -merge=1 $(options "$t") "$corpus" "$fresh" \
      >"$log.merge" 2>&1 || true
  fi
  rm -rf "$fresh"
  local execs cov
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  local found
  found=$(find "$crashes" -type f | wc -l)
  printf 'fuzz: %-16s %ss  execs %s  %s  corpus %s files  faults %s  (log %s)\n' "$t" \
    "$seconds" "${execs:-?}" "${cov:-cov ?}" "$(find "$corpus" -type f | wc -l)" "$found" "$log"
  [[ $status -eq 0 && $found -eq 0 ]]
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [[ ${#pids[@]} -ge $jobs ]]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
