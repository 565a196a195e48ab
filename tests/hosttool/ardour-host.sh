#!/bin/sh
# Loads the built bundle in Ardour 7 without a display: its VST3 scanner indexes the bundle from a
# private ~/.vst3, then ardour7-lua (Dummy backend) inserts the plug-in on a track, rolls the
# transport, loads a factory preset through Ardour's preset call and checks that Ardour's
# controls read what the plug-in holds for it (qel-vst3host writes those values), and saves the
# session. Then one byte of the plug-in's chunk in the session file is damaged and the session
# reopened: the plug-in must refuse the chunk (its log says so, once) and hold either the whole
# saved state or its defaults, never a mix (ardour-chunk.py). Exit 77 (skipped) when Ardour 7 is
# not installed, or when the bundle is built with a sanitizer.
#   ardour-host.sh <bundle.vst3> <ardour-session.lua> <qel-vst3host>
set -eu
bundle=$(cd "$1" && pwd -P) # the build hands a path that ends in ".."
script=$2
hosttool=$3
here=$(cd "$(dirname "$0")" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ] || ! command -v ardour7-lua >/dev/null 2>&1; then
    echo "Ardour 7 is not installed (package ardour); skipping"
    exit 77
fi

# A bundle built with a sanitizer leaves the sanitizer's runtime to the program that loads it (see
# plugin/CMakeLists.txt), and Ardour's programs carry none: they cannot load it.
for module in "$bundle"/Contents/*/*.so; do
    if nm -D --undefined-only "$module" 2>/dev/null | grep -q -E ' __(tsan|asan)_init$'; then
        echo "the bundle is built with a sanitizer, whose runtime Ardour's programs do not carry; skipping"
        exit 77
    fi
done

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

echo "== the plug-in's values for the preset, as a host that shows them reads them"
export QEL_ARDOUR_REFERENCE="$home/preset-values.txt"
"$hosttool" "$installed" --program 2=2 --values-out "$QEL_ARDOUR_REFERENCE" >/dev/null

echo "== session, preset"
export QEL_ARDOUR_SESSION="$home/session"
QEL_ARDOUR_STEP=create ardour7-lua "$script"
saved="$QEL_ARDOUR_SESSION/qel-prismeter.ardour"
grep -q 'type="vst3"' "$saved"
grep -q 'name="QEL Prismeter"' "$saved"
echo "QEL Prismeter scanned, instantiated, showed the preset's values and saved in an Ardour session"

echo "== one byte of the chunk damaged, the session reopened"
cp "$saved" "$home/saved.ardour"
python3 "$here/ardour-chunk.py" damage "$saved"
QEL_ARDOUR_STEP=reopen ardour7-lua "$script" 2>&1 | tee "$home/reopen.log"
refusals=$(grep -c "QEL Prismeter: the host's saved state is damaged" "$home/reopen.log" || true)
echo "the plug-in logged $refusals refusal(s)"
[ "$refusals" -eq 1 ]
python3 "$here/ardour-chunk.py" compare "$QEL_ARDOUR_SESSION/reopened.ardour" "$home/saved.ardour" \
    "$QEL_ARDOUR_SESSION/defaults.ardour"
