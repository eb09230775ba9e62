#!/usr/bin/env bash
# The stress pass: runs a built tree's CTest with more parallel jobs than cores while busy
# loops (at a lower priority, so other work on the machine is not starved) keep every core
# loaded. A race that a quiet machine hides shows here. Not part of scripts/test.sh.
#
#   scripts/stress.sh [--tree main|tsan|asan] [--jobs N] [--hog N] [--passes N] [-R regex] [--repeat N]
#                     [--malloc-check]
#
# --tree    the tree under build/ (default main; build it first with scripts/build.sh)
# --jobs    CTest's parallel jobs (default twice the cores)
# --hog     busy loops beside the tests (default 12; 0 for none), run under nice -n 10
# --passes  how many passes in a row (default 1); the first failing pass ends the run
# -R        only the tests matching the regular expression
# --repeat  with -R: each test until it fails, at most N times (ctest --repeat until-fail:N)
# --malloc-check  the main tree under glibc's checking allocator (libc_malloc_debug.so.0
#           preloaded, MALLOC_CHECK_=3): a damaged heap ends the test program at the first
#           call that meets it, with the stacks of its threads, instead of some time later.
#           The programs the tests start (the simulator, the broker, the identity emulator)
#           inherit it too. Not with the sanitizer trees, whose own allocator checks more.
#
# Exit status 0 when every pass was clean; the failing tests are listed (CTest keeps their
# output in build/<tree>/Testing/Temporary/LastTest.log).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree=main
jobs=$(( $(nproc) * 2 ))
hog=12
passes=1
regex=""
repeat=""
malloc_check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --hog) hog="$2"; shift 2 ;;
    --passes) passes="$2"; shift 2 ;;
    -R) regex="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --malloc-check) malloc_check=1; shift ;;
    *) echo "usage: $0 [--tree main|tsan|asan] [--jobs N] [--hog N] [--passes N] [-R regex] [--repeat N] [--malloc-check]" >&2; exit 2 ;;
  esac
done
case "$tree" in
  main|tsan|asan) ;;
  *) echo "stress.sh: --tree is main, tsan or asan, not $tree" >&2; exit 2 ;;
esac
preload=""
if [ "$malloc_check" = 1 ]; then
  # The sanitizers replace malloc: the checking allocator would check nothing there.
  [ "$tree" = main ] || { echo "stress.sh: --malloc-check is for the main tree, not $tree" >&2; exit 2; }
  ldconfig="$(command -v ldconfig || echo /sbin/ldconfig)"
  # The 64-bit one where there are several; awk reads to the end (an early exit breaks the pipe).
  preload="$("$ldconfig" -p | awk '$1 == "libc_malloc_debug.so.0" && (!found || /x86-64|AArch64|64bit/) { found = $NF }
                                   END { print found }')"
  [ -n "$preload" ] && [ -f "$preload" ] ||
    { echo "stress.sh: glibc's libc_malloc_debug.so.0 was not found (glibc 2.34 or later has it)" >&2; exit 2; }
fi
dir="$root/build/$tree"
[ -f "$dir/CTestTestfile.cmake" ] || { echo "stress.sh: $dir is not built (scripts/build.sh $tree)" >&2; exit 2; }
# The sanitizer trees are unoptimised and instrumented: slower by some times.
timeout=300
[ "$tree" = main ] || timeout=600

hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
  hogs=()
}
trap stop_hogs EXIT
for _ in $(seq 1 "$hog"); do
  nice -n 10 bash -c 'while :; do :; done' &
  hogs+=("$!")
done

args=(--output-on-failure -j "$jobs" --timeout "$timeout")
[ -n "$regex" ] && args+=(-R "$regex")
[ -n "$repeat" ] && args+=(--repeat "until-fail:$repeat")

for pass in $(seq 1 "$passes"); do
  start=$SECONDS
  log="$dir/Testing/stress-pass-$pass.log"
  mkdir -p "$dir/Testing"
  echo "stress.sh: pass $pass of $passes ($tree, -j $jobs, $hog busy loops${preload:+, checking allocator})"
  if (cd "$dir" && if [ -n "$preload" ]; then export LD_PRELOAD="$preload${LD_PRELOAD:+ $LD_PRELOAD}" MALLOC_CHECK_=3; fi &&
      ctest "${args[@]}") > "$log" 2>&1; then
    echo "stress.sh: pass $pass clean in $((SECONDS - start)) s"
  else
    grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run)' "$log" || tail -n 40 "$log"
    echo "stress.sh: pass $pass failed after $((SECONDS - start)) s (output in $log)" >&2
    exit 1
  fi
done
echo "stress.sh: $passes pass(es) in a row clean"
