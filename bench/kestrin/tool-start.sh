#!/bin/sh
# What starting the status tool costs a check: sequential `kestrin status` runs with an instant
# fake status tool and with no tool at all, beside direct runs of the same tool, each started and
# waited for by this shell. The tool's cost to a check is the first less the second; a direct run
# is the yardstick. Commands take turns in batches of 10, so a drift of the machine's speed
# falls on all of them; each line is the mean over RUNS runs.
#   bench/kestrin/tool-start.sh [RUNS] [KESTRIN...]     (default: 100 runs, build/bin/kestrin)
# Several kestrin programs (an older build, say) are measured in the same turns.
set -eu
runs=${1:-100}
[ "$#" -gt 0 ] && shift
[ "$#" -gt 0 ] || set -- build/bin/kestrin

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/with/usr/bin" "$root/without/usr/bin" "$root/home"
tool="$root/with/usr/bin/AssetCacheManagerUtil"
printf '%s\n' '#!/bin/sh' "echo '{\"result\":{\"Activated\":true,\"Active\":true}}'" >"$tool"
chmod 755 "$tool"
export HOME="$root/home" XDG_DATA_HOME="$root/data" TMPDIR="$root"

# Runs one command 10 times; adds the nanoseconds taken to the file named by $1.
batch() {
    total=$1
    shift
    start=$(date +%s%N)
    i=0
    while [ "$i" -lt 10 ]; do
        "$@" >/dev/null 2>&1 || true
        i=$((i + 1))
    done
    end=$(date +%s%N)
    echo $((end - start)) >>"$total"
}

# Commands, one a line: a label, then the system root and the command.
commands="$root/commands"
: >"$commands"
n=0
for kestrin in "$@"; do
    n=$((n + 1))
    echo "kestrin[$n] status, tool present|$root/with|$kestrin status" >>"$commands"
    echo "kestrin[$n] status, no tool|$root/without|$kestrin status" >>"$commands"
done
echo "the tool alone|$root/with|$tool" >>"$commands"

round=0
while [ "$round" -lt $((runs / 10)) ]; do
    line=0
    while IFS='|' read -r label system command; do
        line=$((line + 1))
        export TARNWELL_SYSTEM_ROOT="$system"
        # Word splitting is wanted: the command is a program and its arguments.
        # shellcheck disable=SC2086
        batch "$root/total.$line" $command </dev/null
    done <"$commands"
    round=$((round + 1))
done

n=0
for kestrin in "$@"; do
    n=$((n + 1))
    echo "kestrin[$n]: $kestrin"
done
line=0
while IFS='|' read -r label system command; do
    line=$((line + 1))
    awk -v label="$label" -v runs="$runs" '{ sum += $1 }
        END { printf "%-34s %8.3f ms per run\n", label, sum / runs / 1e6 }' "$root/total.$line"
done <"$commands"
