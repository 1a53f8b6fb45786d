#!/bin/sh
# usage: install_test.sh BUILD_DIR DESKTOP_FILE_VALIDATE
set -eu
build=$1
validate=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for file in bin/halvane bin/drovan bin/kestrin bin/tarnwell-tool-guard \
    share/tarnwell/ota_lookup.db share/tarnwell/systemd/veltrane.tarnwell.drovan.service \
    share/tarnwell/systemd/veltrane.tarnwell.drovan.timer share/tarnwell/systemd/veltrane.tarnwell.kestrin.service \
    share/tarnwell/doc/index.html share/tarnwell/doc/prometheus.html share/tarnwell/doc/nagios.html \
    share/applications/halvane.desktop share/icons/hicolor/scalable/apps/halvane.svg; do
    if [ ! -e "$prefix/$file" ]; then
        echo "missing: $file"
        failed=1
    fi
done
if [ -e "$prefix/share/tarnwell/sample" ]; then
    echo "the demo's sample dataset was installed"
    failed=1
fi
desktop="$prefix/share/applications/halvane.desktop"
"$validate" "$desktop" || failed=1
grep -qx 'Exec=halvane %U' "$desktop" || { echo "Exec line differs"; failed=1; }
grep -qx 'MimeType=x-scheme-handler/halvane;application/zip;' "$desktop" ||
    { echo "MimeType line differs"; failed=1; }
# The installed programs run from the prefix.
"$prefix/bin/kestrin" --version >/dev/null || { echo "installed kestrin does not run"; failed=1; }
# ... and start system tools under the guard installed beside them.
mkdir -p "$prefix/fake-root/usr/bin"
printf '%s\n' '#!/bin/sh' "echo '{\"result\":{\"Activated\":true,\"Active\":true}}'" \
    >"$prefix/fake-root/usr/bin/AssetCacheManagerUtil"
chmod 755 "$prefix/fake-root/usr/bin/AssetCacheManagerUtil"
status=$(TARNWELL_SYSTEM_ROOT="$prefix/fake-root" "$prefix/bin/kestrin" status) || true
case "$status" in
    "OK - Content Caching active on "*) ;;
    *) echo "installed kestrin cannot run its status tool: $status"; failed=1 ;;
esac
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/halvane" --help | grep -q '^Usage:' ||
    { echo "installed halvane --help failed"; failed=1; }
exit $failed
