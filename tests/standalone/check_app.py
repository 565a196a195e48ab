#!/usr/bin/env python3
"""End-to-end checks of the standalone application's command line.

Every scenario starts the built application the way a user or CI does, under a private X server
(xvfb-run -a) and a time limit, with a private HOME (the application keeps its settings in
~/.config), and checks the exit status, the exact texts on standard output and standard error and
the files it leaves behind.
"""

import argparse
import errno
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Every option the application takes; --help lists each on a line of its own.
OPTIONS = [
    "--help", "--resetParams", "--loadPreset", "--savePreset", "--dump-param-traits", "--dump-param-traits-path",
    "--capture", "--captureName", "--inputPath", "--sidechainPath", "--outputPath", "--exportPath", "--referencePath",
    "--measurementsPath", "--novideo", "--novideo-write", "--screenshot", "--normal", "--720p", "--rda-landscape",
    "--rda-square", "--rda-vertical", "--backgroundDir", "--backgroundFrameCount", "--nolimiting", "--capturePreset",
    "--special:<number>", "--loop", "--zoom", "--load", "--optimize", "--export", "--startPlayback", "--terminate",
    "--textBubble", "--sampleRate", "--autoPanZoom", "--reference", "--captureView",
    "--unit-tests", "--null-unit-tests", "--test", "--test-auto-close", "--test-junit-path", "--test-substr",
    "--test-thread-count", "--test-groups",
]

NO_DISPLAY = ("No display: the window cannot open (set DISPLAY to a running X server; --savePreset, "
              "--dump-param-traits and --capture with --novideo run without one).\n")

SUMMARY = re.compile(r"^TEST SUMMARY tests=(\d+) failures=(\d+) time=(\d+\.\d{3})s$")
APP_TIMEOUT_SECONDS = 240
# The groups run measures minutes of audio (the meter-library cases); on a loaded machine it needs more.
GROUPS_TIMEOUT_SECONDS = 1500


def binary_xml(text):
    """A state in JUCE's binary XML form: magic, byte count, UTF-8 text with its terminating zero."""
    data = text.encode("utf-8") + b"\0"
    return struct.pack("<II", 0x21324356, len(data)) + data


class Check:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self.work = tempfile.mkdtemp(prefix="standalone-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        # The built-in cases read "test/<fixture>" relative to the working directory.
        if args.fixtures:
            shutil.copytree(os.path.join(args.fixtures, "test"), os.path.join(self.work, "test"))

    def expect(self, condition, message):
        if not condition:
            self.failures += 1
            print("FAILED: " + message)

    def run(self, *options, limit=APP_TIMEOUT_SECONDS, display=True, cwd=None, env_extra=None, max_file_bytes=None,
            unprivileged=False):
        """Runs the application; with display=False there is no X server at all (DISPLAY unset).
        cwd (the work folder by default) and the values of env_extra may be bytes. max_file_bytes
        stands for a full disk: no file may grow past it (SIGXFSZ ignored, so a write beyond it
        fails as on a full disk instead of killing the process). unprivileged runs it as the user
        nobody when this is root (who opens every file): see open_to_everyone."""
        env = dict(os.environ)
        env["HOME"] = self.home
        env.update(env_extra or {})
        command = ["timeout", str(limit), self.args.app] + list(options)
        if display:
            command = [self.args.xvfb_run, "-a"] + command
        else:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        print("running: " + " ".join(o if isinstance(o, str) else repr(o) for o in command))
        drop = unprivileged and os.geteuid() == 0

        def prepare():
            if max_file_bytes is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (max_file_bytes, resource.RLIM_INFINITY))
            if drop:
                os.setgid(65534)
                os.setuid(65534)

        result = subprocess.run(command, cwd=cwd or self.work, env=env, capture_output=True, timeout=limit + 60,
                                preexec_fn=prepare if (max_file_bytes is not None or drop) else None)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        print("  exit %d" % result.returncode)
        return result.returncode, out, err

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    # Scenarios --------------------------------------------------------------------------------

    def help(self):
        usage = None
        for options in (["--help"], ["--help", "--loadPreset=missing.preset", "--savePreset=x.preset", "--unit-tests"]):
            code, out, err = self.run(*options, display=False)
            self.expect(code == 0, "--help exits with 0 (%s)" % options)
            self.expect(err == "", "--help writes nothing on standard error, got: " + err)
            self.expect(usage is None or out == usage, "--help prints the same text whatever follows it")
            usage = out
        self.expect(not os.path.exists(self.path("x.preset")), "--help does nothing else")
        self.expect(usage.startswith("QEL Prismeter standalone CLI\n\nUsage:\n"), "the usage text's title, got:\n" + usage)
        # One line per option: the option (with its value, if any) starts the line.
        lines = usage.splitlines()
        for option in OPTIONS:
            starts = [line for line in lines if re.match(r"^  " + re.escape(option) + r"(=|\s\s|$)", line)]
            self.expect(len(starts) == 1, "--help lists %s on one line, got %r" % (option, starts))
        option_lines = [line for line in lines if line.startswith("  --")]
        self.expect(all(len(line.split(None, 1)) == 2 for line in option_lines),
                    "every option line says what the option does: %r"
                    % [line for line in option_lines if len(line.split(None, 1)) < 2])
        self.expect(max(len(line) for line in lines) <= 120, "no line is wider than 120 columns")

    def presets(self):
        code, out, err = self.run("--savePreset=a.preset", display=False)
        self.expect(code == 0 and err == "", "--savePreset exits with 0 silently (%d, %r)" % (code, err))
        saved = self.read("a.preset")
        self.expect(saved[:4] == struct.pack("<I", 0x21324356), "a state file is JUCE's binary XML")
        root = ET.fromstring(saved[8:].rstrip(b"\0"))
        self.expect(root.tag == "QELPrismeter", "the root tag is the product identifier, got " + root.tag)

        # Round trip: loading a file and saving again gives the same bytes; an absolute path and
        # a path relative to the working directory name the same file.
        code, out, err = self.run("--loadPreset=" + self.path("a.preset"), "--savePreset=b.preset", display=False)
        self.expect(code == 0 and err == "", "load and save exit with 0 (%d, %r)" % (code, err))
        self.expect(self.read("b.preset") == saved, "a loaded state is saved again byte for byte")

        # A changed state survives the round trip: the saved file is what was loaded.
        root.set("editorWidth", "1234")
        changed = binary_xml(ET.tostring(root, encoding="unicode"))
        self.write("c.preset", changed)
        code, out, err = self.run("--loadPreset=c.preset", "--savePreset=d.preset", display=False)
        self.expect(code == 0, "a changed state loads (%d, %r)" % (code, err))
        reloaded = ET.fromstring(self.read("d.preset")[8:].rstrip(b"\0"))
        self.expect(reloaded.get("editorWidth") == "1234", "the loaded editor width is saved again")

        # --resetParams runs before --loadPreset, so the file's values win.
        code, out, err = self.run("--resetParams", "--loadPreset=c.preset", "--savePreset=e.preset", display=False)
        self.expect(code == 0, "--resetParams with load and save exits with 0 (%d, %r)" % (code, err))
        self.expect(ET.fromstring(self.read("e.preset")[8:].rstrip(b"\0")).get("editorWidth") == "1234",
                    "--loadPreset is applied after --resetParams")

    def full_disk(self):
        """A save that does not reach the disk whole keeps the old file, says so and fails."""
        # A run writes the global settings only when it changed them: a stored theme list that no
        # longer parses is one it writes anew (the damaged file is copied aside first).
        config = os.path.join(self.home, ".config")
        settings_path = os.path.join(config, "QEL Prismeter.global.settings")
        os.makedirs(config, exist_ok=True)
        settings = (b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                    b'  <VALUE name="themes" val="{not a list"/>\n</PROPERTIES>\n')

        def damaged_settings():
            with open(settings_path, "wb") as f:
                f.write(settings)

        damaged_settings()
        code, out, err = self.run("--savePreset=a.preset", display=False)
        self.expect(code == 0, "a first save exits with 0 (%d, %r)" % (code, err))
        written = os.path.getsize(settings_path)
        self.expect(written > len(settings), "the settings are written anew (%d bytes)" % written)
        preset = self.read("a.preset")
        damaged_settings()

        # Room for all but the last byte of the settings file: the preset (a few kB) fits.
        code, out, err = self.run("--resetParams", "--savePreset=a.preset", display=False,
                                  max_file_bytes=written - 1)
        self.expect(code != 0, "a settings file that did not reach the disk fails the command (exit %d)" % code)
        self.expect("the settings file %s could not be saved" % settings_path in err,
                    "the error names the settings file, got %r" % err)
        with open(settings_path, "rb") as f:
            self.expect(f.read() == settings, "the settings file is kept byte for byte")

        # Room for 4096 bytes: the preset does not fit.
        code, out, err = self.run("--resetParams", "--savePreset=a.preset", display=False, max_file_bytes=4096)
        self.expect(code == 1, "a preset that did not reach the disk fails the command (exit %d)" % code)
        self.expect(("Failed to write state file: %s: " % self.path("a.preset")) in err and "File too large" in err,
                    "the error names the preset file and why it was not written, got %r" % err)
        self.expect(self.read("a.preset") == preset, "the preset file is kept byte for byte")
        with open(settings_path, "rb") as f:
            self.expect(f.read() == settings, "the settings file is still kept byte for byte")
        leftovers = sorted(name for name in set(os.listdir(config)) - {"QEL Prismeter.global.settings"}
                           if ".bak" not in name and not name.endswith(".lock"))
        leftovers += sorted(set(os.listdir(self.work)) - {"a.preset", "home", "test"})
        self.expect(leftovers == [], "no temporary file is left behind, got %r" % leftovers)

    # The settings file of a run that must write the global settings: a stored theme list that no
    # longer parses is one it writes anew (the damaged file is copied aside first).
    DAMAGED_THEMES = (b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                      b'  <VALUE name="themes" val="{not a list"/>\n</PROPERTIES>\n')

    def global_settings(self, content):
        config = os.path.join(self.home, ".config")
        shutil.rmtree(config, ignore_errors=True)
        os.makedirs(config)
        path = os.path.join(config, "QEL Prismeter.global.settings")
        with open(path, "wb") as f:
            f.write(content)
        return path

    def lock_failures(self):
        """A lock that cannot be taken is a save that failed: the settings file keeps its bytes, standard
        error names the lock file and why, and the command exits 1, as for a full disk. Where the file
        system takes no locks at all, the settings are saved without one, said in one line."""
        lock_problems = [
            ("a folder", lambda lock: os.makedirs(lock), False, "is a folder, not a file"),
            ("a socket", make_socket, False, "is a socket, not a file"),
            ("a symbolic link", lambda lock: os.symlink(lock + ".elsewhere", lock), False,
             "is a symbolic link, not a file"),
            ("a file the user may not read", self.unreadable_lock, True, "cannot be opened (Permission denied)"),
        ]
        for name, make, unprivileged, problem in lock_problems:
            settings = self.global_settings(self.DAMAGED_THEMES)
            lock = settings + ".lock"
            if unprivileged:
                self.open_to_everyone()
            make(lock)
            code, out, err = self.run("--savePreset=a.preset", display=False, unprivileged=unprivileged)
            self.expect(code == 1, "%s: a lock that cannot be taken fails the command (exit %d)" % (name, code))
            self.expect(("the lock file %s %s" % (lock, problem)) in err, "%s: the reason is said, got %r" % (name, err))
            with open(settings, "rb") as f:
                self.expect(f.read() == self.DAMAGED_THEMES, "%s: the settings file is kept byte for byte" % name)
            self.expect(os.path.exists(self.path("a.preset")), "%s: the preset itself was written" % name)

        # Held by an instance that stopped while it held the lock.
        settings = self.global_settings(self.DAMAGED_THEMES)
        holder = subprocess.Popen([sys.executable, "-c",
                                   "import fcntl, os, signal, sys\n"
                                   "f = open(sys.argv[1], 'a')\n"
                                   "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                   "os.kill(os.getpid(), signal.SIGSTOP)\n", settings + ".lock"])
        try:
            _, status = os.waitpid(holder.pid, os.WUNTRACED)
            self.expect(os.WIFSTOPPED(status), "the holder stopped with the lock")
            code, out, err = self.run("--savePreset=a.preset", display=False)
        finally:
            holder.kill()
            holder.wait()
        self.expect(code == 1, "a lock held by a stopped instance fails the command (exit %d)" % code)
        self.expect(("the lock file %s.lock cannot be locked (another instance has held it for " % settings) in err,
                    "the reason is said, got %r" % err)
        with open(settings, "rb") as f:
            self.expect(f.read() == self.DAMAGED_THEMES, "held: the settings file is kept byte for byte")

        # No locks at all: written unlocked, as before the lock existed.
        for number in (errno.ENOLCK, errno.EOPNOTSUPP, errno.ENOSYS):
            settings = self.global_settings(self.DAMAGED_THEMES)
            code, out, err = self.run("--savePreset=a.preset", display=False,
                                      env_extra={"LD_PRELOAD": self.args.refuse_flock,
                                                 "QEL_FLOCK_ERRNO": str(number)})
            name = errno.errorcode[number]
            self.expect(code == 0, "%s: the command succeeds (exit %d, %r)" % (name, code, err))
            told = [line for line in err.splitlines() if "takes no locks" in line]
            self.expect(len(told) == 1 and ("the file system of %s.lock takes no locks" % settings) in told[0]
                        and told[0].endswith("the settings are saved without the lock."),
                        "%s: one line says the settings are saved unlocked, got %r" % (name, err))
            with open(settings, "rb") as f:
                written = f.read()
            self.expect(b"{not a list" not in written and len(written) > len(self.DAMAGED_THEMES),
                        "%s: the settings are written" % name)

    def backups(self, settings):
        folder, name = os.path.split(settings)
        return sorted(entry for entry in os.listdir(folder)
                      if entry.startswith(name) and entry.endswith(".bak") and not entry.startswith("."))

    def damaged_backup(self):
        """A settings file with a list that no longer parses is written over only once a whole copy of
        it is on the disk: a copy the disk does not take whole is no copy (the command fails and the file
        stays as it was), and a damage found again at every start is copied once."""
        damaged = (b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="themes" val="{not a list '
                   + b"x" * 150000 + b'"/>\n</PROPERTIES>\n')
        settings = self.global_settings(damaged)
        # Room for the new settings (which hold the built-in themes instead) and the preset, not for
        # a copy of the damaged file.
        code, out, err = self.run("--savePreset=a.preset", display=False, max_file_bytes=100000)
        self.expect(code == 1, "a copy that did not reach the disk fails the command (exit %d, %r)" % (code, err))
        with open(settings, "rb") as f:
            self.expect(f.read() == damaged, "the damaged settings file is not written over")
        self.expect(self.backups(settings) == [], "no cut copy is left, got %r" % self.backups(settings))
        self.expect("no copy of it could be made" in err, "standard error says no copy was made, got %r" % err)

        code, out, err = self.run("--savePreset=a.preset", display=False)
        self.expect(code == 0, "with room, the command succeeds (exit %d, %r)" % (code, err))
        kept = self.backups(settings)
        self.expect(len(kept) == 1, "one copy, got %r" % kept)
        if kept:
            with open(os.path.join(os.path.dirname(settings), kept[0]), "rb") as f:
                self.expect(f.read() == damaged, "the copy holds every byte of the damaged file")

        # The save that would mend the list keeps failing (no room for the settings, room for the
        # copy): every run finds the damage again, and one copy stands for it.
        settings = self.global_settings(self.DAMAGED_THEMES)
        code, out, err = self.run("--savePreset=a.preset", display=False)
        written = os.path.getsize(settings)
        self.expect(os.path.getsize(self.path("a.preset")) < written - 1, "the preset is smaller than the settings")
        settings = self.global_settings(self.DAMAGED_THEMES)
        for run in range(5):
            code, out, err = self.run("--savePreset=a.preset", display=False, max_file_bytes=written - 1)
            self.expect(code == 1, "run %d: the settings that do not fit fail the command (exit %d)" % (run, code))
        self.expect(self.backups(settings) == ["QEL Prismeter.global.settings.bak"],
                    "five runs with one damage leave one copy, got %r" % self.backups(settings))

    def open_to_everyone(self):
        """The work folder, the home and their files, for a run as another user."""
        for folder, _, files in os.walk(self.work):
            os.chmod(folder, 0o777)
            for name in files:
                if not os.path.islink(os.path.join(folder, name)):
                    os.chmod(os.path.join(folder, name), 0o666)

    def unreadable_lock(self, lock):
        with open(lock, "w"):
            pass
        os.chmod(lock, 0)

    def bad_files(self):
        keep = b"previous contents"
        os.makedirs(self.path("folder.preset"))
        os.makedirs(self.path("emptydir"))
        cases = [
            ("random.preset", bytes((i * 73 + 41) % 256 for i in range(4096)),
             "Preset file is not a valid standalone state file: %s\n"),
            ("empty.preset", b"", "State file is empty: %s\n"),
            ("missing.preset", None, "State file does not exist: %s\n"),
            ("folder.preset", None, "State file does not exist: %s\n"),
            ("other.preset", binary_xml('<OtherProduct editorWidth="1024"/>'),
             "Preset file is not compatible with this standalone app: %s\n"),
            ("text.preset", b'<QELPrismeter editorWidth="1"/>',
             "Preset file is not a valid standalone state file: %s\n"),
        ]
        for name, data, message in cases:
            if data is not None:
                self.write(name, data)
            target = self.write("keep.preset", keep)
            code, out, err = self.run("--loadPreset=" + name, "--savePreset=keep.preset", display=False)
            self.expect(code == 1, "%s: exit code 1, got %d" % (name, code))
            self.expect(err == message % self.path(name), "%s: message %r, got %r" % (name, message % self.path(name), err))
            self.expect(self.read("keep.preset") == keep, "%s: nothing is overwritten" % name)
            if data is not None:
                self.expect(self.read(name) == data, "%s: the bad file is left as it was" % name)

        # Markup that no parser may see (deep nesting, damaged UTF-8) is refused before anything is
        # parsed, and markup that does not parse to its end (an unclosed root) is no state file:
        # nothing of it is applied.
        deep = binary_xml("<QELPrismeter>" + "<a>" * 30000 + "</a>" * 30000 + "</QELPrismeter>")
        deeper = binary_xml("<QELPrismeter>" + "<a>" * 100000)
        utf8 = struct.pack("<II", 0x21324356, 40) + b'<QELPrismeter editorWidth="1300" a="\xf0"/>\0'
        unclosed = binary_xml('<QELPrismeter editorWidth="1300">')
        for name, data in (("deep.preset", deep), ("deeper.preset", deeper), ("utf8.preset", utf8),
                           ("unclosed.preset", unclosed)):
            self.write(name, data)
            self.write("keep.preset", keep)
            code, out, err = self.run("--loadPreset=" + name, "--savePreset=keep.preset", display=False)
            self.expect(code == 1, "%s: exit code 1, got %d" % (name, code))
            self.expect(err == "Preset file is not a valid standalone state file: %s\n" % self.path(name),
                        "%s: message, got %r" % (name, err))
            self.expect(self.read("keep.preset") == keep, "%s: nothing is overwritten" % name)

        # States the processor refuses are failures with the reason, never "loaded" defaults, even
        # when --savePreset names the same file.
        refused = [
            ("elements.preset", binary_xml('<QELPrismeter editorWidth="1300">' + "<a/>" * 300 + "</QELPrismeter>")),
            ("block.preset", binary_xml('<QELPrismeter editorWidth="1300" s="base64:12.@@@@"/>')),
        ]
        for name, data in refused:
            self.write(name, data)
            for target in ("keep.preset", name):
                self.write("keep.preset", keep)
                code, out, err = self.run("--loadPreset=" + name, "--savePreset=" + target, display=False)
                prefix = "State file could not be loaded: %s: " % self.path(name)
                self.expect(code == 1, "%s saved to %s: exit code 1, got %d" % (name, target, code))
                self.expect(err.startswith(prefix) and err.endswith(".\n") and len(err) > len(prefix) + 2,
                            "%s: message with the reason, got %r" % (name, err))
                self.expect(self.read("keep.preset") == keep, "%s: nothing is overwritten" % name)
                self.expect(self.read(name) == data, "%s: the refused file is left as it was" % name)

        for option in ("--loadPreset", "--savePreset"):
            code, out, err = self.run(option, "keep.preset", display=False)
            self.expect(code == 1, "%s without a value: exit code 1, got %d" % (option, code))
            self.expect(err == "Missing value for %s.\n" % option, "%s without a value, got %r" % (option, err))
        self.expect(self.read("keep.preset") == keep, "a value given as a separate argument is not read")

        missing_folder = self.path("nowhere")
        code, out, err = self.run("--savePreset=nowhere/x.preset", display=False)
        self.expect(code == 1, "save into a missing folder: exit code 1, got %d" % code)
        self.expect(err == "State file directory does not exist: %s\n" % missing_folder, "missing folder, got %r" % err)
        self.expect(not os.path.exists(missing_folder), "the missing folder is not created")

    def bad_arguments(self):
        # Arguments that are not well-formed UTF-8 are refused before the toolkit makes strings of
        # them: its conversion sizes the copy by decoding, so an overlong zero (C0 80) wrote past the
        # string before any of the product's code ran. Nothing else happens: no capture, no file.
        keep = b"previous contents"
        self.write("keep.wav", keep)
        cases = [
            ("overlong zero", b"--inputPath=a\xc0\x80" + b"0" * 300 + b".wav", "capture"),
            ("overlong letter", b"--loadPreset=\xc1\x81.preset", "state"),
            ("surrogate", b"--savePreset=\xed\xa0\x80.preset", "state"),
            ("cut sequence", b"--loadPreset=x\xe7", "state"),
            ("above U+10FFFF", b"--loadPreset=\xf4\x90\x80\x80", "state"),
        ]
        for what, argument, run in cases:
            if run == "capture":
                options = ["--capture", "--novideo", "--outputPath=keep.wav", argument]
            else:
                options = [argument, "--savePreset=keep.wav"]
            code, out, err = self.run(*options)
            self.expect(code == 1, "%s: exit code 1, got %d" % (what, code))
            # The program's path is argument 0.
            index = options.index(argument) + 1
            self.expect(re.fullmatch(r'Argument %d is not valid UTF-8 text and is refused: "[ -~]*"\n' % index, err),
                        "%s: one line naming the argument, got %r" % (what, err))
            self.expect(out == "", "%s: nothing on standard output, got %r" % (what, out))
            self.expect(self.read("keep.wav") == keep, "%s: nothing is written" % what)
        # Names from the environment that are not UTF-8 (an overlong zero in the working directory,
        # HOME, TMPDIR) reached the toolkit's strings, which wrote past their ends. They are
        # repaired there (U+FFFD for each malformed byte), so such a path names another folder: a
        # command that needs it fails in one line, and nothing crashes.
        hostile = os.fsencode(self.work) + b"/d\xc0\x80" + b"0" * 200
        os.mkdir(hostile)
        repaired = self.work + "/d\ufffd\ufffd" + "0" * 200
        code, out, err = self.run("--savePreset=x.preset", display=False, cwd=hostile)
        self.expect(code == 1 and err == "State file directory does not exist: %s\n" % repaired,
                    "a working directory named with C0 80: one line and exit 1, got %d %r" % (code, err))
        self.expect(os.listdir(hostile) == [], "nothing is written into the working directory")
        # A home folder so named holds the settings: they are neither read nor written under the
        # repaired name (a sibling folder), and the log says why, once.
        shown = 160 - len(os.fsencode(self.work) + b"/d\xc0\x80")  # the line shows the first 160 bytes
        settings_note = ('QEL Prismeter: the home folder (HOME) is not valid UTF-8 text and is refused: "%s/d\\xc0\\x80'
                         % self.work + "0" * shown + '..."; the default settings are used, and no settings are saved.\n')
        for variable, note in (("HOME", settings_note), ("TMPDIR", "")):
            code, out, err = self.run("--savePreset=%s.preset" % variable, display=False, env_extra={variable: hostile})
            self.expect(code == 0 and err == note, "%s named with C0 80: the state is saved, got %d %r"
                        % (variable, code, err))
            self.expect(os.path.exists(self.path(variable + ".preset")), "%s.preset is written" % variable)
        # (System libraries may keep their caches there, under its own name.)
        self.expect(not os.path.exists(hostile + b"/.config") and not os.path.exists(repaired),
                    "no settings are written: %s" % os.listdir(hostile))

        # Well-formed text that is not ASCII is an ordinary argument.
        code, out, err = self.run("--loadPreset=" + self.path("m\u00fcde \u97f3.preset"))
        self.expect(code == 1 and err == "State file does not exist: %s\n" % self.path("m\u00fcde \u97f3.preset"),
                    "a missing file with a name of many scripts, got %d %r" % (code, err))

    def dump_param_traits(self):
        code, out, err = self.run("--dump-param-traits", "--dump-param-traits-path=traits/p.json", display=False)
        self.expect(code == 0, "--dump-param-traits exits with 0, got %d (%r)" % (code, err))
        with open(self.path("traits/p.json"), "rb") as f:
            data = f.read()
        self.expect(data.endswith(b"\r\n"), "the traits file ends with CR LF")
        traits = json.loads(data)
        self.expect(isinstance(traits, dict) and len(traits) > 0, "the traits file is a JSON object")

        code, out, err = self.run("--dump-param-traits", display=False)
        self.expect(code == 0, "--dump-param-traits without a path exits with 0, got %d" % code)
        self.expect(os.path.exists(self.path("QELPrismeter-param-traits.json")), "the default file name is used")

        # A failed write is a failure with its reason, not a success.
        self.write("blocker", b"x")
        code, out, err = self.run("--dump-param-traits", "--dump-param-traits-path=blocker/p.json", display=False)
        self.expect(code == 1, "an unwritable traits path exits with 1, got %d" % code)
        self.expect(self.path("blocker") in err, "the reason names the path, got %r" % err)

    def no_display(self):
        """Without an X server the commands that need no window work; a start that needs one says so
        in one line and exits with 1, writing nothing."""
        for options in ([], ["--loadPreset=a.preset"], ["--unit-tests", "--test", "--test-auto-close"],
                        ["--resetParams"]):
            code, out, err = self.run(*options, display=False)
            self.expect(code == 1, "%s without a display: exit 1, got %d" % (options, code))
            self.expect(err == NO_DISPLAY, "%s without a display: the one line, got %r" % (options, err))
        self.expect(not os.path.exists(os.path.join(self.home, ".config", "QEL Prismeter.settings")),
                    "a refused start writes no settings")

        # The remembered state is what a preset command starts from, window or not.
        settings_folder = os.path.join(self.home, ".config")
        os.makedirs(settings_folder, exist_ok=True)
        code, out, err = self.run("--savePreset=default.preset", display=False)
        self.expect(code == 0 and err == "", "--savePreset without a display exits with 0 (%d, %r)" % (code, err))
        root = ET.fromstring(self.read("default.preset")[8:].rstrip(b"\0"))
        root.set("editorWidth", "1111")
        remembered = binary_xml(ET.tostring(root, encoding="unicode"))
        with open(os.path.join(settings_folder, "QEL Prismeter.settings"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="%d.%s"/>\n'
                    '</PROPERTIES>\n' % (len(remembered), juce_base64(remembered)))
        code, out, err = self.run("--savePreset=remembered.preset", display=False)
        self.expect(code == 0, "--savePreset with a remembered state exits with 0 (%d, %r)" % (code, err))
        saved = ET.fromstring(self.read("remembered.preset")[8:].rstrip(b"\0"))
        self.expect(saved.get("editorWidth") == "1111", "the remembered state is saved, got %r" % saved.get("editorWidth"))
        code, out, err = self.run("--resetParams", "--savePreset=reset.preset", display=False)
        self.expect(code == 0, "--resetParams --savePreset exits with 0 (%d, %r)" % (code, err))

    def stored_state(self):
        """A remembered state ("filterState") that does not restore: a byte count the toolkit's decoder
        allocated (std::bad_alloc at every start), the dot after the count damaged, a state the processor
        refuses. The preset command starts from the defaults, keeps the settings file as ".bak", says so
        in one line, about the standalone's last session, and drops the value from the settings."""
        settings_folder = os.path.join(self.home, ".config")
        os.makedirs(settings_folder, exist_ok=True)
        settings = os.path.join(settings_folder, "QEL Prismeter.settings")
        backup = settings + ".bak"
        code, out, err = self.run("--savePreset=default.preset", display=False)
        self.expect(code == 0 and err == "", "--savePreset exits with 0 silently (%d, %r)" % (code, err))
        default = self.read("default.preset")
        root = ET.fromstring(default[8:].rstrip(b"\0"))
        root.set("editorWidth", "1111")
        remembered = binary_xml(ET.tostring(root, encoding="unicode"))
        sound = "%d.%s" % (len(remembered), juce_base64(remembered))
        refused = binary_xml('<QELPrismeter editorWidth="1300">')
        for name, value in (("negative count", "-1.AAAA"), ("count 4294967295", "4294967295.AAAA"),
                            ("damaged dot", sound.replace(".", "#", 1)),
                            ("refused state", "%d.%s" % (len(refused), juce_base64(refused)))):
            text = ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n'
                    '</PROPERTIES>\n' % value).encode("utf-8")
            with open(settings, "wb") as f:
                f.write(text)
            if os.path.exists(backup):
                os.remove(backup)
            preset = name.replace(" ", "-") + ".preset"
            code, out, err = self.run("--savePreset=" + preset, display=False)
            self.expect(code == 0, "%s: exit code 0, got %d (%r)" % (name, code, err))
            self.expect(os.path.exists(self.path(preset)) and self.read(preset) == default,
                        "%s: the defaults are saved" % name)
            lines = err.splitlines()
            self.expect(len(lines) == 1 and lines[0].startswith(
                "QEL Prismeter: the standalone application's last session (\"filterState\" in %s) could not be "
                "restored (" % settings) and lines[0].endswith(
                "the settings file was kept as %s and the application starts from the default state." % backup),
                "%s: one line about the standalone's last session, got %r" % (name, err))
            self.expect(os.path.exists(backup) and open(backup, "rb").read() == text,
                        "%s: the settings file is kept as .bak" % name)
            with open(settings, "rb") as f:
                self.expect(b"filterState" not in f.read(), "%s: the value is dropped from the settings" % name)

        # One damage, one copy: five runs, and the first drops the value, so the others find nothing.
        # A large value (the state of a long session) is what made the copies pile up.
        text = ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="-1.%s"/>\n'
                '</PROPERTIES>\n' % ("A" * 2000000)).encode("utf-8")
        with open(settings, "wb") as f:
            f.write(text)
        if os.path.exists(backup):
            os.remove(backup)
        for run in range(5):
            code, out, err = self.run("--savePreset=run.preset", display=False)
            self.expect(code == 0, "run %d: exit 0 (%d, %r)" % (run, code, err))
        self.expect(self.backups(settings) == ["QEL Prismeter.settings.bak"],
                    "five runs with one damage leave one copy, got %r" % self.backups(settings))
        self.expect(open(backup, "rb").read() == text, "the copy holds the damaged session")

        # No room for a copy: nothing is dropped and the file is not written over.
        os.remove(backup)
        with open(settings, "wb") as f:
            f.write(text)
        code, out, err = self.run("--savePreset=run.preset", display=False, max_file_bytes=1000000)
        self.expect("no copy of the settings file could be made" in err, "the line says no copy was made, got %r" % err)
        self.expect(open(settings, "rb").read() == text, "the settings file holding the session is kept")
        self.expect(self.backups(settings) == [], "no cut copy is left, got %r" % self.backups(settings))

        with open(settings, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n'
                    '</PROPERTIES>\n' % sound)
        if os.path.exists(backup):
            os.remove(backup)
        code, out, err = self.run("--savePreset=remembered.preset", display=False)
        self.expect(code == 0 and err == "", "a sound state: exit 0 silently (%d, %r)" % (code, err))
        saved = ET.fromstring(self.read("remembered.preset")[8:].rstrip(b"\0"))
        self.expect(saved.get("editorWidth") == "1111", "a sound state is restored, got %r" % saved.get("editorWidth"))
        self.expect(not os.path.exists(backup), "a sound state keeps no copy")

    def unit_run(self, name, extra, expected_tests):
        junit = self.path(name + ".xml")
        code, out, err = self.run("--unit-tests", "--test", "--test-auto-close", "--test-junit-path=" + junit, *extra)
        self.expect(code == 0, "%s: exit status 0, got %d (%r)" % (name, code, err))
        self.expect(os.path.exists(junit), "%s: the JUnit file exists" % name)
        if not os.path.exists(junit):
            return
        result = subprocess.run([self.args.xmllint, "--noout", "--schema", self.args.schema, junit], capture_output=True)
        self.expect(result.returncode == 0, "%s: valid JUnit XML: %s" % (name, result.stderr.decode("utf-8", "replace")))
        suites = ET.parse(junit).getroot()
        self.expect(suites.get("failures") == "0", "%s: no failures in the report" % name)
        cases = suites.findall("./testsuite/testcase")
        if expected_tests is not None:
            self.expect(len(cases) == expected_tests, "%s: %d results, got %d" % (name, expected_tests, len(cases)))
        with open(junit + ".log", encoding="utf-8") as f:
            lines = f.read().splitlines()
        summaries = [line for line in lines if line.startswith("TEST SUMMARY")]
        self.expect(len(summaries) == 1 and lines[-1] == summaries[0], "%s: the log ends with one TEST SUMMARY line" % name)
        match = SUMMARY.match(lines[-1]) if lines else None
        self.expect(match is not None, "%s: summary line form, got %r" % (name, lines[-1] if lines else None))
        if match:
            self.expect(match.group(2) == "0", "%s: summary failures=0" % name)
            self.expect(int(match.group(1)) == len(cases), "%s: summary counts the report's results" % name)
        return cases

    def null_unit_tests(self):
        cases = self.unit_run("null", ["--null-unit-tests"], 1)
        if cases:
            self.expect(cases[0].get("name") == "Null", "the one result is the null test")

    def unit_tests(self):
        cases = self.unit_run("full", [], None) or []
        # A case's classname is "<product> :: <group>".
        names = {(case.get("classname", "").split(" :: ")[-1], case.get("name")) for case in cases}
        framework = [("SQLite test", "SQLite")] + [("QEL Common", name) for name in (
            "Common parameter reset exclusions", "Common registered parameter reset coverage",
            "Common audio processor state", "Common running statistics", "Common plugin window pool",
            "Common ramp crossfade", "Common update feed parsing")]
        for case in framework:
            self.expect(case in names, "full: the framework case %s :: %s ran" % case)
        product = [("Null test", "Null"), ("LoudnessTimeline", "LoudnessTimeline"), ("Blocksize test", "Blocksize-base"),
                   ("Blocksize test (ms)", "Blocksize-ms"), ("Blocksize test (beats)", "Blocksize-beats"),
                   ("Latency", "Latency"), ("Discontinuity", "Discontinuity"),
                   ("AudioProcessorState", "AudioProcessorState")]
        for case in product:
            self.expect(case in names, "full: the product case %s :: %s ran" % case)
        self.expect(len(cases) == len(framework) + len(product),
                    "full: %d results, got %d" % (len(framework) + len(product), len(cases)))

    def substr_unit_tests(self):
        # The filter selects the three block-size cases; the framework's SQLite case runs at once
        # on the registering thread and is never filtered.
        cases = self.unit_run("substr", ["--test-substr=Blocksize"], 4) or []
        names = sorted(case.get("name") for case in cases)
        self.expect(names == ["Blocksize-base", "Blocksize-beats", "Blocksize-ms", "SQLite"],
                    "substr: the three block-size cases and SQLite, got %r" % names)

    def selected_groups(self, table):
        """The table's groups this run queues: all of them, only the named ones, or all but the named
        ones (so that a few runs side by side cover the whole table, a new group included)."""
        only = [name for name in self.args.only_groups.split(",") if name]
        skipped = [name for name in self.args.skip_groups.split(",") if name]
        for name in only + skipped:
            self.expect(name in table["groups"], "groups: %r is a group of the table" % name)
        if only:
            return [name for name in table["groups"] if name in only]
        return [name for name in table["groups"] if name not in skipped]

    def groups(self):
        """Every selected group of the expectation table, queued by name: each case ends as the
        table says."""
        with open(self.args.expectations, encoding="utf-8") as f:
            table = json.load(f)
        names = self.selected_groups(table)
        cases = [case for case in table["cases"] if case["group"] in names]
        junit = self.path("groups.xml")
        code, out, err = self.run("--unit-tests", "--test", "--test-auto-close", "--test-junit-path=" + junit,
                                  "--test-thread-count=4", "--test-groups=" + ",".join(names),
                                  limit=GROUPS_TIMEOUT_SECONDS)
        expected_failures = sum(1 for case in cases if case["expect"] != "pass")
        self.expect(code == (1 if expected_failures else 0), "groups: exit status %d, got %d (%r)"
                    % (1 if expected_failures else 0, code, err))
        self.expect("no group named" not in err, "groups: every name has a group: %r" % err)
        if not os.path.exists(junit):
            self.expect(False, "groups: the JUnit file exists")
            return
        result = subprocess.run([self.args.xmllint, "--noout", "--schema", self.args.schema, junit], capture_output=True)
        self.expect(result.returncode == 0, "groups: valid JUnit XML: %s" % result.stderr.decode("utf-8", "replace"))
        outcomes = {}
        for case in ET.parse(junit).getroot().findall("./testsuite/testcase"):
            failure = case.find("failure")
            key = (case.get("classname", "").split(" :: ")[-1], case.get("name"))
            outcomes[key] = None if failure is None else (failure.text or "")
        for case in cases:
            key = (case["group"], case["name"])
            if key not in outcomes:
                self.expect(False, "groups: %s :: %s ran" % key)
                continue
            text = outcomes.pop(key)
            if case["expect"] == "pass":
                self.expect(text is None, "groups: %s :: %s passes, failed with %r" % (key + (text,)))
            else:
                wanted = "Test failure: " + case["expect"] + "\n"
                self.expect(text is not None and text.startswith(wanted),
                            "groups: %s :: %s fails at %r, got %r" % (key + (case["expect"], text)))
                if "line" in case:
                    line = "  Line: %d\n" % case["line"]
                    self.expect(text is not None and line in text,
                                "groups: %s :: %s fails at line %d, got %r" % (key + (case["line"], text)))
        self.expect(not outcomes, "groups: no other results, got %r" % sorted(outcomes))


def make_socket(path):
    import socket
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.close()


def juce_base64(data):
    """JUCE's MemoryBlock::toBase64Encoding alphabet and bit order (the text after "<size>.")."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    return "".join(alphabet[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--xvfb-run", required=True)
    parser.add_argument("--xmllint", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--expectations", default="", help="the expected outcome of every case of the groups scenario")
    parser.add_argument("--only-groups", default="", help="groups scenario: run only these groups (comma-separated)")
    parser.add_argument("--skip-groups", default="", help="groups scenario: run every group but these (comma-separated)")
    parser.add_argument("--fixtures", default="", help="folder holding test/<fixture> for the built-in cases")
    parser.add_argument("--refuse-flock", default="", help="a library that makes every flock call fail (LD_PRELOAD)")
    args = parser.parse_args()

    check = Check(args)
    try:
        getattr(check, args.scenario)()
    finally:
        shutil.rmtree(check.work, ignore_errors=True)
    print("%d failure(s)" % check.failures)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
