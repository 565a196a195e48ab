#!/usr/bin/env python3
"""Fetches the fonts that the module embeds into a build folder.

  qel.ttf, qel-fancy.ttf    IBM Plex Mono SemiBold, npm package @expo-google-fonts/ibm-plex-mono
  Audiowide-Regular.ttf     Audiowide Regular, npm package @expo-google-fonts/audiowide
  qel-symbolic.ttf          Material Icons, Debian package fonts-material-design-icons-iconfont

The npm packages are pinned and fetched with `npm pack` (npm checks their integrity); the fonts
are never committed. Without network or npm, each missing font falls back to a font of the system
with a warning, so that an offline build still succeeds; the text then renders in another face.
A fetched font that is already in the output folder is kept; a fallback is replaced by the real
font on the next run that can fetch it (the fallbacks are listed in FALLBACK_LIST there).

Usage: fetch_fonts.py OUTPUT_DIR --work DIR
Python 3 standard library only.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tarfile

NPM_FONTS = [
    # (package, version, file inside the package, output names)
    ("@expo-google-fonts/ibm-plex-mono", "0.4.1", "package/600SemiBold/IBMPlexMono_600SemiBold.ttf",
     ["qel.ttf", "qel-fancy.ttf"]),
    ("@expo-google-fonts/audiowide", "0.4.1", "package/400Regular/Audiowide_400Regular.ttf",
     ["Audiowide-Regular.ttf"]),
]

SYMBOL_FONT_CANDIDATES = [
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/opentype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
]

# Fallbacks, best first: a bold monospace face for the text font, any TrueType font otherwise.
FALLBACK_PATTERNS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/*/*.ttf",
    "/usr/share/fonts/**/*.ttf",
]

FALLBACK_LIST = ".fallback-fonts"
NPM_TIMEOUT_SECONDS = 150
MAX_FONT_BYTES = 16 * 1024 * 1024
TRUETYPE_MAGICS = (b"\x00\x01\x00\x00", b"true", b"OTTO")


def warn(message):
    print("warning: fetch_fonts: " + message, file=sys.stderr)


def looks_like_font(data):
    return 12 <= len(data) <= MAX_FONT_BYTES and data[:4] in TRUETYPE_MAGICS


def read_font(path):
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_FONT_BYTES + 1)
    except OSError:
        return None
    return data if looks_like_font(data) else None


def fallback_font():
    for pattern in FALLBACK_PATTERNS:
        for path in sorted(glob.glob(pattern, recursive=True)):
            data = read_font(path)
            if data is not None:
                return path, data
    return None, None


def npm_font(package, version, member, work_dir):
    """The font file from the package tarball, or None (with a warning) when it cannot be had."""
    npm = shutil.which("npm")
    if npm is None:
        warn("npm not found, cannot fetch %s" % package)
        return None
    os.makedirs(work_dir, exist_ok=True)
    spec = "%s@%s" % (package, version)
    try:
        result = subprocess.run(
            [npm, "pack", spec, "--prefer-offline", "--fetch-retries=1", "--fetch-timeout=60000",
             "--loglevel=error", "--pack-destination", work_dir],
            cwd=work_dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            timeout=NPM_TIMEOUT_SECONDS)
    except (OSError, subprocess.TimeoutExpired) as error:
        warn("npm pack %s failed: %s" % (spec, error))
        return None
    lines = result.stdout.strip().splitlines()
    if result.returncode != 0 or not lines:
        warn("npm pack %s failed: %s" % (spec, result.stderr.strip()[-500:]))
        return None
    tarball = os.path.join(work_dir, os.path.basename(lines[-1].strip()))
    try:
        with tarfile.open(tarball, "r:gz") as archive:
            info = archive.getmember(member)
            if not info.isfile() or info.size > MAX_FONT_BYTES:
                raise KeyError(member)
            data = archive.extractfile(info).read()
    except (OSError, KeyError, tarfile.TarError) as error:
        warn("cannot read %s from %s: %s" % (member, tarball, error))
        return None
    if not looks_like_font(data):
        warn("%s in %s is not a TrueType font" % (member, tarball))
        return None
    return data


def write_file(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def read_fallback_list(output_dir):
    try:
        with open(os.path.join(output_dir, FALLBACK_LIST), encoding="utf-8") as f:
            return set(line.strip() for line in f if line.strip())
    except OSError:
        return set()


def write_fallback_list(output_dir, names):
    path = os.path.join(output_dir, FALLBACK_LIST)
    if names:
        write_file(path, "".join(name + "\n" for name in sorted(names)).encode("utf-8"))
    elif os.path.exists(path):
        os.remove(path)


def provide(output_dir, names, fetch, what, fallbacks):
    """Writes the font under every name in names; returns nothing, records fallbacks."""
    paths = [os.path.join(output_dir, name) for name in names]
    if all(os.path.isfile(path) for path in paths) and not fallbacks.intersection(names):
        return
    data = fetch()
    fallbacks.difference_update(names)
    if data is None:
        fallbacks.update(names)
        source, data = fallback_font()
        if data is None:
            # Still a file under the resource name, so that the build succeeds; the typeface
            # built from it is empty and text falls back to the toolkit's default font.
            warn("no font available for %s; embedding an empty placeholder" % what)
            data = b"\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        else:
            warn("embedding %s in place of %s" % (source, what))
    for path in paths:
        write_file(path, data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output_dir")
    parser.add_argument("--work", required=True, help="folder for the downloaded packages")
    args = parser.parse_args(argv)
    os.makedirs(args.output_dir, exist_ok=True)
    fallbacks = read_fallback_list(args.output_dir)
    for package, version, member, names in NPM_FONTS:
        provide(args.output_dir, names,
                lambda: npm_font(package, version, member, args.work), package, fallbacks)

    def symbol_font():
        for path in SYMBOL_FONT_CANDIDATES:
            data = read_font(path)
            if data is not None:
                return data
        warn("Material Icons not found (Debian package fonts-material-design-icons-iconfont)")
        return None

    provide(args.output_dir, ["qel-symbolic.ttf"], symbol_font, "Material Icons", fallbacks)
    write_fallback_list(args.output_dir, fallbacks)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
