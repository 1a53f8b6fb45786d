# shellcheck shell=sh disable=SC2034 # $stress and $tool are for the scripts that source this
# Sourced by the kestrin benchmark scripts: a private machine in a new folder, $work (HOME, data
# folder and a system root whose status tool is $tool), without a session bus, so no keyring is
# asked. On exit the daemon in $daemon and the load in $stress are ended and the folder removed.
work=$(mktemp -d)
daemon=
stress=
cleanup() {
    if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi
    if [ -n "$stress" ]; then kill "$stress" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

export HOME="$work/home" XDG_DATA_HOME="$work/data" TARNWELL_SYSTEM_ROOT="$work/system"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$TARNWELL_SYSTEM_ROOT/usr/bin"
tool="$TARNWELL_SYSTEM_ROOT/usr/bin/AssetCacheManagerUtil"
