#!/usr/bin/env python3
"""Checks that the C++ sources agree with the root .clang-format.

    check_format.py ROOT [CLANG_FORMAT]

Runs the pinned clang-format (Debian's clang-format-14 unless named) in dry-run mode over every
.h and .cpp file under modules/, plugin/, tests/, bench/ and tools/ of ROOT, and exits 1 with
clang-format's own report when a file would change. Another clang-format version breaks lines
differently, so the check refuses to run with one. To mend a report, run the same clang-format
with -i on the files it names.
"""
import os
import subprocess
import sys

FOLDERS = ("modules", "plugin", "tests", "bench", "tools")
EXTENSIONS = (".h", ".cpp")
PINNED_MAJOR = "14"
FILES_PER_CALL = 64


def sources(root):
    for folder in FOLDERS:
        for directory, subdirectories, names in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            for name in sorted(names):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(directory, name)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    tool = argv[2] if len(argv) == 3 else "clang-format-" + PINNED_MAJOR
    try:
        version = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"cannot run {tool}: {error}", file=sys.stderr)
        return 1
    if f"version {PINNED_MAJOR}." not in version:
        print(f"{tool} is not clang-format {PINNED_MAJOR}: {version.strip()}", file=sys.stderr)
        return 1
    files = list(sources(root))
    failed = False
    for start in range(0, len(files), FILES_PER_CALL):
        batch = files[start:start + FILES_PER_CALL]
        result = subprocess.run([tool, "--dry-run", "-Werror", "--style=file"] + batch,
                                cwd=root, capture_output=True, text=True)
        if result.returncode != 0:
            failed = True
            sys.stderr.write(result.stderr)
    print(f"{len(files)} files checked: {'some differ from .clang-format' if failed else 'all formatted'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
