#!/usr/bin/env bash
# The stress pass: runs a built tree's CTest with more parallel jobs than cores while busy
# loops (at a lower priority, so other work on the machine is not starved) keep every core
# loaded. A race that a quiet machine hides shows here. Not part of scripts/test.sh.
#
#   scripts/stress.sh [--tree main|tsan|asan] [--jobs N] [--hog N] [--passes N] [-R regex] [--repeat N]
#                     [--malloc-check] [--at "YYYY-MM-DD HH:MM"]...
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
# --at      the clock sweep (main tree only), once per --at and pass: the tests without the
#           CTest label realclock run with the system clock (CLOCK_REALTIME) faked by libfaketime
#           to start at that moment (UTC) and run on; the monotonic clock stays real. Then, once
#           a pass whatever the number of moments, the tests labelled realclock (they start a
#           peer or age a file) run on the real clock twice with the tests' zone moved
#           (ZEL_TEST_TZ, a fixed offset): local midnight just before the run's start, so that
#           it lies in the first local hour, and a local midnight two minutes into it. Every
#           part runs; the pass fails when one did.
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
ats=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --hog) hog="$2"; shift 2 ;;
    --passes) passes="$2"; shift 2 ;;
    -R) regex="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --malloc-check) malloc_check=1; shift ;;
    --at) ats+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--tree main|tsan|asan] [--jobs N] [--hog N] [--passes N] [-R regex] [--repeat N] [--malloc-check] [--at \"YYYY-MM-DD HH:MM\"]..." >&2; exit 2 ;;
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
faketime=""
if [ ${#ats[@]} -gt 0 ]; then
  # The date logic is the same code in every tree, and AddressSanitizer refuses a library
  # preloaded ahead of its runtime.
  [ "$tree" = main ] || { echo "stress.sh: --at is for the main tree, not $tree" >&2; exit 2; }
  for at in "${ats[@]}"; do
    epoch="$(date -u -d "$at" +%s 2>/dev/null)" && [[ "$at" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}$ ]] &&
      [ "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')" = "$at" ] ||
      { echo "stress.sh: --at takes a UTC moment \"YYYY-MM-DD HH:MM\", not \"$at\"" >&2; exit 2; }
  done
  # The variant that serialises its own state: the test programs read the clock from many threads.
  for f in /usr/lib/*/faketime/libfaketimeMT.so.1 /usr/lib/faketime/libfaketimeMT.so.1; do
    [ -f "$f" ] && { faketime="$f"; break; }
  done
  [ -n "$faketime" ] || { echo "stress.sh: libfaketime was not found (Debian package faketime, scripts/install-deps.sh)" >&2; exit 2; }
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

# CTest in the tree with the extra arguments after the log file, under the checking allocator
# when asked; its output goes to the log. Fails when a test failed.
run_ctest() {
  local log="$1"
  shift
  (cd "$dir" && if [ -n "$preload" ]; then export LD_PRELOAD="$preload${LD_PRELOAD:+ $LD_PRELOAD}" MALLOC_CHECK_=3; fi &&
    ctest "${args[@]}" "$@") > "$log" 2>&1
}
failed_in() {
  grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run)' "$1" || tail -n 40 "$1"
}
# Says how one part of the clock sweep went: <status> <start> <log>; false when it failed.
part_result() {
  if [ "$1" = 0 ]; then
    echo "stress.sh: clean in $((SECONDS - $2)) s"
    return 0
  fi
  failed_in "$3"
  echo "stress.sh: failed after $((SECONDS - $2)) s (output in $3)" >&2
  return 1
}

# A fixed-offset zone (POSIX form, which counts west of UTC) whose local time is AMinute
# minutes after a local midnight at this moment.
zone_at_local_minute() {
  local utc=$(( $(date -u +%s) / 60 % 1440 ))
  local east=$(( (($1 - utc) % 1440 + 1440) % 1440 ))
  [ "$east" -gt 720 ] && east=$((east - 1440))
  local west=$((-east)) sign=+
  [ "$west" -lt 0 ] && { sign=-; west=$((-west)); }
  printf 'ZEL%s%02d:%02d' "$sign" $((west / 60)) $((west % 60))
}

# One pass of the clock sweep: the tests that need no real clock at each moment, then those
# that do on the real clock in two moved zones. Every part runs; false when one failed.
sweep_pass() {
  local pass="$1" ok=0 at epoch log start name zone minute status
  for at in "${ats[@]}"; do
    start=$SECONDS
    epoch="$(date -u -d "$at" +%s)"
    log="$dir/Testing/stress-pass-$pass-at-${at//[ :]/-}.log"
    echo "stress.sh: pass $pass: the tests that need no real clock, the clock faked from $at UTC" \
         "($(TZ=Europe/Berlin date -d "@$epoch" '+%Y-%m-%d %H:%M %Z') in the tests' zone)"
    # An offset, not a start: every process of the run (CTest, the test programs, what they
    # start) reads one clock, and a file's stamp (stat) moves with it. The offset never
    # changes, so libfaketime's cache of it (FAKETIME_NO_CACHE) does not matter. Debian's
    # build adds the offset to a timed wait on the monotonic clock (a QWaitCondition or
    # QThread::wait with a time-out then returns at once) unless FORCE_MONOTONIC_FIX is 0.
    status=0
    LD_PRELOAD="$faketime${LD_PRELOAD:+ $LD_PRELOAD}" FAKETIME="$(printf '%+d' $((epoch - $(date +%s))))" \
      FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_FORCE_MONOTONIC_FIX=0 run_ctest "$log" -LE realclock || status=$?
    part_result "$status" "$start" "$log" || ok=1
  done
  for name in first-hour midnight; do
    start=$SECONDS
    # Just after a local midnight, or two minutes before one.
    minute=0
    [ "$name" = midnight ] && minute=1438
    zone="$(zone_at_local_minute "$minute")"
    log="$dir/Testing/stress-pass-$pass-zone-$name.log"
    echo "stress.sh: pass $pass: the tests that need the real clock, ZEL_TEST_TZ=$zone" \
         "(local $(TZ="$zone" date '+%H:%M') at the start)"
    status=0
    ZEL_TEST_TZ="$zone" run_ctest "$log" -L realclock || status=$?
    part_result "$status" "$start" "$log" || ok=1
  done
  return "$ok"
}

if [ ${#ats[@]} -gt 0 ]; then
  echo "stress.sh: the clock sweep leaves out: the realclock tests under a faked clock (they start" \
       "a peer, whose servers, certificates and tokens keep the real clock, or age a file, whose" \
       "times the kernel stamps from the real clock: they run with the zone moved instead); the" \
       "end-to-end tests on another date or across a daylight-saving change (a moved zone is a fixed" \
       "offset on the real date); the peers' own tests' zone (PeersIntegration and PeersPorts do not" \
       "use the test entry); the sanitizer trees."
fi

for pass in $(seq 1 "$passes"); do
  start=$SECONDS
  log="$dir/Testing/stress-pass-$pass.log"
  mkdir -p "$dir/Testing"
  echo "stress.sh: pass $pass of $passes ($tree, -j $jobs, $hog busy loops${preload:+, checking allocator}${faketime:+, clock sweep})"
  if [ -n "$faketime" ]; then
    if sweep_pass "$pass"; then
      echo "stress.sh: pass $pass clean in $((SECONDS - start)) s"
    else
      echo "stress.sh: pass $pass failed after $((SECONDS - start)) s" >&2
      exit 1
    fi
  elif run_ctest "$log"; then
    echo "stress.sh: pass $pass clean in $((SECONDS - start)) s"
  else
    failed_in "$log"
    echo "stress.sh: pass $pass failed after $((SECONDS - start)) s (output in $log)" >&2
    exit 1
  fi
done
echo "stress.sh: $passes pass(es) in a row clean"
