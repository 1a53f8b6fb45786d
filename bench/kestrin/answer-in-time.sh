#!/bin/sh
# How long kestrin takes to answer when something hangs: a check with metrics.db or logs.db
# under another process's exclusive lock, a status check and 20 concurrent scrapes with a hung
# status tool, a scrape with a 3 s scrape time-out, and a SIGTERM while the tool hangs. Runs the
# tests that show these, quiet and beside a CPU load of 2 x the cores, and prints their figures.
#   bench/kestrin/answer-in-time.sh [BUILD_DIR] [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
tests="$build/bin/kestrin_tests"
filter='CommandLineTest.CheckOnALocked*:CommandLineTest.StatusCheckOfAHung*:DaemonAttackTest.HungStatusTool*:DaemonAttackTest.Termination*'

measure() {
    i=1
    while [ "$i" -le "$runs" ]; do
        "$tests" --gtest_filter="$filter" 2>&1 |
            grep -E 'took|slowest|answered|^\[  (PASSED|FAILED) |^\[       OK \]|ms\)$' || true
        i=$((i + 1))
    done
}

echo "== quiet (load $(cut -d' ' -f1 /proc/loadavg))"
measure
load=$((2 * $(nproc)))
stress-ng --cpu "$load" --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true' EXIT INT TERM
sleep 5
echo "== beside stress-ng --cpu $load (load $(cut -d' ' -f1 /proc/loadavg))"
measure
