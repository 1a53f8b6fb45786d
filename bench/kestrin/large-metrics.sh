#!/bin/sh
# How long kestrin answers over a large metrics.db: the throughput check run alone, 20 concurrent
# scrapes while the status tool hangs, and scrapes sent with a 3 s scrape time-out; quiet and
# beside a CPU load of 2 x the cores. Each answer's time and whether it held the database's
# figures are printed; the database is built once with the generator and kept.
#   bench/kestrin/large-metrics.sh [BUILD_DIR] [ROWS=3000000] [RUNS=5] [KESTRIN]
set -eu
build=$(cd "${1:-build}" && pwd)
rows=${2:-3000000}
runs=${3:-5}
kestrin=${4:-$build/bin/kestrin}
port=19219
snapshot="${TMPDIR:-/tmp}/tarnwell-bench-metrics-$rows.db"

# shellcheck source=bench/kestrin/private-machine.sh
. "$(dirname "$0")/private-machine.sh"

[ -f "$snapshot" ] || "$build/bin/tarnwell-generate" metrics --out "$snapshot" --rows "$rows"
"$kestrin" rejected >/dev/null || true
db="$XDG_DATA_HOME/Tarnwell/metrics.db"
columns=$(sqlite3 "$db" "SELECT group_concat(name, ', ') FROM pragma_table_info('ZMETRIC')")
sqlite3 "$db" "ATTACH '$snapshot' AS s; INSERT INTO ZMETRIC ($columns) SELECT $columns FROM s.ZMETRIC;"
sqlite3 "$XDG_DATA_HOME/Tarnwell/logs.db" \
    "INSERT OR REPLACE INTO config (key, value) VALUES ('prometheusUsername', 'bench'), ('prometheusPassword', 'bench-pw');"
echo "metrics.db: $(sqlite3 "$db" 'SELECT count(*) FROM ZMETRIC') rows"

now_ms() { date +%s%3N; }

# One throughput check: its time and its first words.
check() {
    start=$(now_ms)
    line=$("$kestrin" throughput 2>&1 || true)
    echo "check $(($(now_ms) - start)) ms: $(echo "$line" | cut -c1-70)"
}

# One scrape with the given extra header: its time, and whether the figures or a NOTE came.
scrape() {
    start=$(now_ms)
    body=$(curl -s -m 30 -u bench:bench-pw ${1:+-H "$1"} "http://127.0.0.1:$port/metrics" || true)
    verdict=figures
    echo "$body" | grep -q '^content_caching_bytes_from_cache_total' || verdict=none
    note=$(echo "$body" | grep '^# NOTE' || true)
    echo "scrape $(($(now_ms) - start)) ms: $verdict${note:+ ($note)}"
}

measure() {
    printf '#!/bin/sh\necho "{\\"result\\":{\\"Activated\\":true,\\"Active\\":true}}"\n' >"$tool"
    chmod 700 "$tool"
    i=1
    while [ "$i" -le "$runs" ]; do check; i=$((i + 1)); done
    "$kestrin" --daemon --port "$port" 2>/dev/null &
    daemon=$!
    sleep 1
    i=1
    while [ "$i" -le "$runs" ]; do scrape 'X-Prometheus-Scrape-Timeout-Seconds: 3'; i=$((i + 1)); done
    printf '#!/bin/sh\nexec sleep 30\n' >"$tool"
    scrapes=
    i=1
    while [ "$i" -le 20 ]; do
        scrape >"$work/scrape.$i" &
        scrapes="$scrapes $!"
        i=$((i + 1))
    done
    # shellcheck disable=SC2086 # one word per process id
    wait $scrapes
    sort -t' ' -k2 -n "$work"/scrape.* | sed -n '1p;$p' | sed 's/^/20 concurrent, hung tool, fastest\/slowest: /'
    kill "$daemon"
    wait "$daemon" 2>/dev/null || true
    daemon=
}

echo "== quiet (load $(cut -d' ' -f1 /proc/loadavg))"
measure
load=$((2 * $(nproc)))
stress-ng --cpu "$load" --quiet &
stress=$!
sleep 5
echo "== beside stress-ng --cpu $load (load $(cut -d' ' -f1 /proc/loadavg))"
measure
