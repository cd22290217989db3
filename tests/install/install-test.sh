#!/bin/sh
# Installs the build into a fresh prefix (without the sudo and systemd
# steps), checks what landed where with desktop-file-validate and
# appstreamcli, starts the installed command against a local service that
# answers, and uninstalls: only a recording left in the installation folder
# stays. Usage: install-test.sh BUILD_FOLDER
set -u
build=$1
work=$(mktemp -d)
service_pid=""
finish() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
prefix="$work/prefix with space"
id=jp.kumoyama.TsubameDJ

TSBDJ_INSTALL_NO_SETUP=1 cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install"; exit 1; }

for f in lib/tsbdj/tsbdj lib/tsbdj/updater lib/tsbdj/liblame_enc.so lib/tsbdj/cps.kyl \
    libexec/tsbdj/local-service bin/tsbdj bin/tsbdj-uninstall \
    share/tsbdj/service-root/tsdjinstall/_tsdj.version.txt share/tsbdj/service-root/dj/screenshot-console.png \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/systemd/user/tsbdj-local-service.service; do
    [ -f "$prefix/$f" ] || fail "missing $f"
done
for size in 16 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
    if [ -f "$icon" ]; then
        # A PNG's width and height, big-endian, at bytes 16 and 20.
        dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
        [ "$dims" = "${size}x$size" ] || fail "icon $size is $dims"
    else
        fail "missing icon $size"
    fi
done
# The updater replaces the four files of the installation folder in place.
[ -w "$prefix/lib/tsbdj" ] || fail "the installation folder is not writable"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'Exec="'"$prefix"'/bin/tsbdj"' "$prefix/share/applications/$id.desktop" || fail "Exec names the command"
grep -q '^Categories=AudioVideo;Audio;' "$prefix/share/applications/$id.desktop" || fail "categories"
grep -q '^Name\[ja\]=' "$prefix/share/applications/$id.desktop" || fail "Japanese name"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate"; }
if command -v systemd-analyze >/dev/null 2>&1; then
    systemd-analyze verify "$prefix/share/systemd/user/tsbdj-local-service.service" || fail "systemd-analyze verify"
fi
grep -q "^ExecStart=\"$prefix/libexec/tsbdj/local-service\" --listen 127.0.0.1:80 --root \"$prefix/share/tsbdj/service-root\"" \
    "$prefix/share/systemd/user/tsbdj-local-service.service" || fail "the unit's ExecStart"

# The installed service serves its installed root.
"$prefix/libexec/tsbdj/local-service" --listen 127.0.0.1:0 --icecast-port 0 \
    --root "$prefix/share/tsbdj/service-root" --exit-with-parent >"$work/service.log" 2>&1 &
service_pid=$!
i=0
until port=$(grep -o "listening on 127.0.0.1:[0-9]*" "$work/service.log" | cut -d: -f2) && [ -n "$port" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && break
    sleep 0.1
done
if [ -n "${port:-}" ]; then
    [ "$(curl -sf "http://127.0.0.1:$port/tsdjinstall/_tsdj.version.txt")" = 0200 ] || fail "version text"
    curl -sf -o "$work/shot.png" "http://127.0.0.1:$port/dj/screenshot-console.png" || fail "screenshot served"
else
    cat "$work/service.log" >&2
    fail "the installed local service did not start"
fi
# The command starts the user unit, then the installed console (stand-ins
# for both: the console needs a display, the unit a user session).
mkdir -p "$work/fake"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/systemctl.calls" >"$work/fake/systemctl"
chmod +x "$work/fake/systemctl"
cp "$prefix/lib/tsbdj/tsbdj" "$work/tsbdj.real"
printf '#!/bin/sh\necho "console from $(dirname "$0") $*"\n' >"$prefix/lib/tsbdj/tsbdj"
out=$(PATH="$work/fake:$PATH" "$prefix/bin/tsbdj" one 2>&1)
[ "$out" = "console from $prefix/lib/tsbdj one" ] || fail "bin/tsbdj runs the installed console: $out"
[ "$(cat "$work/systemctl.calls")" = "--user start tsbdj-local-service.service" ] || fail "bin/tsbdj starts the unit"
cp "$work/tsbdj.real" "$prefix/lib/tsbdj/tsbdj"

# Uninstall: the running service ends, everything installed goes, a
# recording stays.
touch "$prefix/lib/tsbdj/20261213120000.mp3"
"$prefix/bin/tsbdj-uninstall" >"$work/uninstall.log" 2>&1 || fail "tsbdj-uninstall"
i=0
while kill -0 "$service_pid" 2>/dev/null && [ $i -lt 50 ]; do
    i=$((i + 1))
    sleep 0.1
done
kill -0 "$service_pid" 2>/dev/null && fail "the service still runs after uninstall"
left=$(cd "$prefix" && find . -type f | sort)
[ "$left" = "./lib/tsbdj/20261213120000.mp3" ] || fail "after uninstall: $left"
[ -d "$prefix/libexec/tsbdj" ] && fail "libexec/tsbdj stays"
[ -d "$prefix/share/tsbdj" ] && fail "share/tsbdj stays"

[ $failures -eq 0 ] && echo "install test passed"
exit $((failures > 0))
