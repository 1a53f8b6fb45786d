#!/bin/sh
# A scrape with a 3 s scrape time-out sent 0.5 s after one with a 10 s time-out, while the status
# tool hangs: how long each takes and what it holds (the database's figures or a NOTE, and the
# status). Each kestrin program given is measured in turn, RUNS times.
#   bench/kestrin/short-after-long.sh [RUNS=3] KESTRIN...
set -eu
runs=${1:-3}
shift
port=19227

# shellcheck source=bench/kestrin/private-machine.sh
. "$(dirname "$0")/private-machine.sh"
printf '#!/bin/sh\nexec sleep 600\n' >"$tool"
chmod 700 "$tool"

"$1" rejected >/dev/null 2>&1 || true
sqlite3 "$XDG_DATA_HOME/Tarnwell/metrics.db" \
    "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) VALUES (100, 1000);"
sqlite3 "$XDG_DATA_HOME/Tarnwell/logs.db" \
    "INSERT OR REPLACE INTO config (key, value) VALUES ('prometheusUsername', 'bench'), ('prometheusPassword', 'bench-pw');"

# One scrape with the given time-out: its time, then what its answer held.
scrape() {
    curl -s -m 30 -u bench:bench-pw -H "X-Prometheus-Scrape-Timeout-Seconds: $1" \
        -o "$work/body.$1" -w '%{time_total}' "http://127.0.0.1:$port/metrics" >"$work/time.$1" || true
    figures=none
    grep -q '^content_caching_bytes_from_cache_total' "$work/body.$1" && figures=figures
    active=$(sed -n 's/^content_caching_active{[^}]*} //p' "$work/body.$1")
    note=$(grep '^# NOTE' "$work/body.$1" || true)
    echo "  time-out $1 s: answered in $(cat "$work/time.$1") s, active=${active:-?}, $figures${note:+ ($note)}"
}

for kestrin in "$@"; do
    echo "== $kestrin"
    i=1
    while [ "$i" -le "$runs" ]; do
        "$kestrin" --daemon --port "$port" 2>/dev/null &
        daemon=$!
        sleep 1
        scrape 10 >"$work/out.10" &
        long=$!
        sleep 0.5
        scrape 3
        wait "$long"
        cat "$work/out.10"
        kill "$daemon"
        wait "$daemon" 2>/dev/null || true
        daemon=
        i=$((i + 1))
    done
done
