#!/usr/bin/env python3
"""The plug-in in a host on a full disk: the global settings file it saves when it closes keeps
its old bytes when the disk does not take the new file whole, and no temporary is left beside it.

Usage: full-disk.py <host tool> <bundle> <work folder>
"""

import os
import resource
import shutil
import signal
import subprocess
import sys


def run(tool, bundle, home, max_file_bytes=None):
    def full_disk():
        # SIGXFSZ ignored: a write past the limit fails as one on a full disk does.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (max_file_bytes, resource.RLIM_INFINITY))

    env = dict(os.environ, HOME=home)
    result = subprocess.run([tool, bundle, "--list"], env=env, capture_output=True, timeout=300,
                            preexec_fn=full_disk if max_file_bytes is not None else None)
    return result.returncode, result.stderr.decode("utf-8", "replace")


def main():
    tool, bundle, work = sys.argv[1:4]
    home = os.path.join(work, "home")
    shutil.rmtree(work, ignore_errors=True)
    # The plug-in writes the global settings when it closes only when it changed them: a stored
    # theme list that no longer parses is one it writes anew (the damaged file is copied aside).
    config = os.path.join(home, ".config")
    settings_path = os.path.join(config, "QEL Prismeter.global.settings")
    os.makedirs(config)
    settings = (b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                b'  <VALUE name="themes" val="{not a list"/>\n</PROPERTIES>\n')
    with open(settings_path, "wb") as f:
        f.write(settings)
    code, err = run(tool, bundle, home)
    if code != 0:
        print("FAILED: the first run exits with %d: %s" % (code, err))
        return 1
    written = os.path.getsize(settings_path)
    if written <= len(settings):
        print("FAILED: the first run did not write the settings anew (%d bytes)" % written)
        return 1
    with open(settings_path, "wb") as f:
        f.write(settings)

    # Room for all but the last byte of the file the plug-in writes when it closes.
    code, err = run(tool, bundle, home, max_file_bytes=written - 1)
    failures = 0
    with open(settings_path, "rb") as f:
        if f.read() != settings:
            print("FAILED: the settings file is not kept byte for byte")
            failures += 1
    if "could not be saved" not in err:
        print("FAILED: the log does not say the settings were not saved: %r" % err)
        failures += 1
    leftovers = sorted(name for name in set(os.listdir(config)) - {"QEL Prismeter.global.settings"}
                       if ".bak" not in name and not name.endswith(".lock"))
    if leftovers:
        print("FAILED: files left beside the settings file: %r" % leftovers)
        failures += 1
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
