#!/bin/sh
# Import benchmark: the importer against its floor, in one run on the same generated files.
#   (a) the importer: a 1,000,000-line export (about a third relevant) into an empty logs.db;
#   (b) the floor: grep -c -F of the four import keywords over the same file, plus a sqlite3
#       bulk insert of the same kept rows into an empty logs.db with the same schema and indexes;
#   (c) the import of a 100,000-row metrics store into an empty metrics.db;
#   (d) the whole tool: `drovan -i` of the same export into an empty data folder.
# Wall time and peak resident memory come from /usr/bin/time -v (Debian package "time"); each
# figure is the median of RUNS runs.
# Usage: bench/import-benchmark.sh [BUILD_DIR] [LINES]    (environment: RUNS, default 3)
set -eu

build=$(cd "${1:-build}" && pwd)
lines=${2:-1000000}
runs=${RUNS:-3}
generate="$build/bin/tarnwell-generate"
import="$build/bin/tarnwell-import-bench"
drovan="$build/bin/drovan"
for program in "$generate" "$import" "$drovan" /usr/bin/time sqlite3 grep; do
    if ! command -v "$program" >/dev/null; then
        echo "import-benchmark: $program is missing (build first; scripts/install-deps)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# measure NAME COMMAND...: runs the command under /usr/bin/time -v; appends "wall_s rss_kb" to
# $work/NAME.times and keeps its output in $work/NAME.out.
measure() {
    name=$1
    shift
    /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/$name.out" 2>&1 || {
        echo "import-benchmark: $name failed:" >&2
        cat "$work/$name.out" >&2
        exit 1
    }
    awk '/Elapsed \(wall clock\)/ { n = split($NF, p, ":"); s = 0
                                    for (i = 1; i <= n; i++) s = s * 60 + p[i]; wall = s }
         /Maximum resident set size/ { rss = $NF }
         END { printf "%.3f %d\n", wall, rss }' "$work/time.txt" >>"$work/$name.times"
}

# median NAME FIELD: median of one field (1 wall, 2 rss) over the runs of NAME.
median() {
    cut -d' ' -f"$2" "$work/$1.times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "Generating $lines log lines and 100000 metrics rows in $work"
"$generate" logs --lines "$lines" --days 30 --seed 1 --out "$work/log.ndjson" --kept-sql "$work/kept.sql"
"$generate" metrics --rows 100000 --days 89 --seed 1 --out "$work/metrics-source.db"
"$generate" logs-schema --out "$work/empty-logs.db"

i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    rm -rf "$work/data" "$work/floor.db" "$work/floor.db-wal" "$work/floor.db-shm" "$work/metrics-data" \
        "$work/drovan-data"
    sync
    measure importer "$import" --folder "$work/data" --logs "$work/log.ndjson"
    measure grep grep -c -F -e "Received" -e "response code" -e "cached length" -e "returned to clients" "$work/log.ndjson"
    cp "$work/empty-logs.db" "$work/floor.db"
    measure sqlite3 sh -c 'exec sqlite3 "$1" <"$2"' sh "$work/floor.db" "$work/kept.sql"
    measure metrics "$import" --folder "$work/metrics-data" --metrics "$work/metrics-source.db"
    measure drovan env XDG_DATA_HOME="$work/drovan-data" "$drovan" -i "$work/log.ndjson"
done

importer_rows=$(sqlite3 "$work/data/logs.db" "SELECT COUNT(*) FROM log_entries")
floor_rows=$(sqlite3 "$work/floor.db" "SELECT COUNT(*) FROM log_entries")
metrics_rows=$(sqlite3 "$work/metrics-data/metrics.db" "SELECT COUNT(*) FROM ZMETRIC")
keyword_lines=$(cat "$work/grep.out")
size_mb=$(du -m "$work/log.ndjson" | cut -f1)

importer_wall=$(median importer 1)
grep_wall=$(median grep 1)
sqlite_wall=$(median sqlite3 1)
floor_wall=$(echo "$grep_wall $sqlite_wall" | awk '{ printf "%.3f", $1 + $2 }')
drovan_wall=$(median drovan 1)
drovan_rows=$(sqlite3 "$work/drovan-data/Tarnwell/logs.db" "SELECT COUNT(*) FROM log_entries")

echo
echo "Machine: $(nproc) cores; medians of $runs runs"
echo "Export: $lines lines, $size_mb MB, $keyword_lines with import keywords"
printf '(a) importer            %8s s  peak %7d kB  rows %s\n' "$importer_wall" "$(median importer 2)" "$importer_rows"
printf '(b) grep -c -F          %8s s  peak %7d kB\n' "$grep_wall" "$(median grep 2)"
printf '    sqlite3 bulk insert %8s s  peak %7d kB  rows %s\n' "$sqlite_wall" "$(median sqlite3 2)" "$floor_rows"
printf '    floor               %8s s\n' "$floor_wall"
echo "$importer_wall $floor_wall" | awk '{ printf "Ratio importer / floor: %.2f\n", $1 / $2 }'
printf '(c) metrics import      %8s s  peak %7d kB  rows %s of 100000\n' "$(median metrics 1)" "$(median metrics 2)" "$metrics_rows"
printf '(d) drovan -i           %8s s  peak %7d kB  rows %s\n' "$drovan_wall" "$(median drovan 2)" "$drovan_rows"
echo "$drovan_wall $floor_wall $grep_wall" |
    awk '{ printf "Ratio drovan / floor: %.2f, drovan / grep: %.2f\n", $1 / $2, $1 / $3 }'
if [ "$importer_rows" != "$floor_rows" ] || [ "$drovan_rows" != "$floor_rows" ]; then
    echo "import-benchmark: the importer stored $importer_rows rows, drovan $drovan_rows," \
        "the floor $floor_rows" >&2
    exit 1
fi
