#!/bin/sh
# Loads the built bundle in Ardour 7 without a display: its VST3 scanner indexes the bundle from a
# private ~/.vst3, then ardour7-lua (Dummy backend) inserts the plug-in on a track, rolls the
# transport and saves a session. Exit 77 (skipped) when Ardour 7 is not installed.
#   ardour-host.sh <bundle.vst3> <ardour-session.lua>
set -eu
bundle=$(cd "$1" && pwd -P) # the build hands a path that ends in ".."
script=$2
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ] || ! command -v ardour7-lua >/dev/null 2>&1; then
    echo "Ardour 7 is not installed (package ardour); skipping"
    exit 77
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/qel-ardour.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home"
# Ardour keeps its scan cache and settings under the XDG folders when they are set: keep them in
# the scratch home too, so the run neither reads the user's nor misses its own.
export XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
mkdir -p "$home/.vst3"
cp -R "$bundle" "$home/.vst3/"
installed="$home/.vst3/$(basename "$bundle")"
# Ardour trusts a scan only when its cache file is newer than the module; a copy made in the same
# second as the scan would count as unscanned.
find "$installed" -name '*.so' -exec touch -d '1 minute ago' {} +

echo "== scanner"
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$installed"
grep -l 'name="QEL Prismeter"' "$home"/.cache/ardour7/vst/*.v3i

echo "== session"
export QEL_ARDOUR_SESSION="$home/session"
ardour7-lua "$script"
grep -q 'type="vst3"' "$QEL_ARDOUR_SESSION/qel-prismeter.ardour"
grep -q 'name="QEL Prismeter"' "$QEL_ARDOUR_SESSION/qel-prismeter.ardour"
echo "QEL Prismeter scanned, instantiated and saved in an Ardour session"
