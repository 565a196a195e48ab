#!/usr/bin/env python3
"""Capture runs of the standalone application, as a user or a demo script starts them.

Each scenario runs the built application under a private X server (xvfb-run -a) and a time
limit, with a private HOME, in a fresh working folder, and checks the exit status, the lines on
standard error and the files left behind. The input audio is generated here.
"""

import argparse
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

LIMIT_SECONDS = 300


def write_wav16(path, rate, seconds, channels=2, freq=440.0):
    frames = int(round(rate * seconds))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            v = int(8000 * math.sin(2 * math.pi * freq * i / rate))
            data += struct.pack("<" + "h" * channels, *([v] * channels))
        w.writeframes(bytes(data))
    return frames


def write_sparse_wav(path, rate, channels, bits, frames):
    """A PCM WAV of `frames` silent frames (8-bit: its lowest value) whose data is a hole in the
    file: it takes no room on disk however long it is."""
    data = frames * channels * bits // 8
    assert data < 2 ** 32 - 64, "a plain WAV holds less than 4 GB"
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    header = (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + data) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt))
              + fmt + b"data" + struct.pack("<I", data))
    with open(path, "wb") as f:
        f.write(header)
        f.truncate(len(header) + data)


def read_wav(path):
    """(format tag, channels, rate, bits, samples as floats) of a PCM or float WAV."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    i, fmt, payload = 12, None, None
    while i + 8 <= len(data):
        cid, n = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        body = data[i + 8:i + 8 + n]
        if cid == b"fmt ":
            tag, ch, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:  # extensible: the sub-format's first two bytes
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, ch, rate, bits)
        elif cid == b"data":
            payload = body
        i += 8 + n + (n & 1)
    tag, ch, rate, bits = fmt
    if tag == 3:
        samples = struct.unpack("<%df" % (len(payload) // 4), payload)
    else:
        samples = [s / 32768.0 for s in struct.unpack("<%dh" % (len(payload) // 2), payload)]
    return tag, ch, rate, bits, samples


def png_size(path):
    data = open(path, "rb").read(24)
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    return struct.unpack(">II", data[16:24])


class Check:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self.work = tempfile.mkdtemp(prefix="capture-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)

    def expect(self, condition, message):
        if not condition:
            self.failures += 1
            print("FAILED: " + message)

    def run(self, *options, env_extra=None, cwd=None):
        env = dict(os.environ)
        env["HOME"] = self.home
        env.pop("QEL_TEMP_RUN", None)
        env.update(env_extra or {})
        command = [self.args.xvfb_run, "-a", "-s", "-screen 0 1280x800x24", "timeout", str(LIMIT_SECONDS),
                   self.args.app] + list(options)
        print("running: " + " ".join(command))
        result = subprocess.run(command, cwd=cwd or self.work, env=env, capture_output=True,
                                timeout=LIMIT_SECONDS + 60)
        err = result.stderr.decode("utf-8", "replace")
        # Standard output names every file written, one "Capture wrote <path>" line each.
        self.last_out = result.stdout.decode("utf-8", "replace")
        print("  exit %d\n  stdout: %r\n  stderr: %r" % (result.returncode, self.last_out, err))
        return result.returncode, err

    def written(self):
        """The files the last run says it wrote, in order."""
        return [line[len("Capture wrote "):] for line in self.last_out.splitlines() if line.startswith("Capture wrote ")]

    def path(self, name):
        return os.path.join(self.work, name)

    def capture_lines(self, err):
        """stderr without the lines of the X server, Mesa and the encoder."""
        return [l for l in err.splitlines() if l.startswith("Capture") or l.startswith("QEL_TEMP_RUN")
                or l.startswith("Video") or l.startswith("Unknown capture")]

    # ---- scenarios ----

    def render(self):
        frames = write_wav16(self.path("in.wav"), 44100, 1.5)
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out.wav", "--novideo")
        self.expect(code == 0, "offline render exits 0")
        self.expect(self.capture_lines(err) == [], "offline render writes no message")
        self.expect(self.written() == [self.path("out.wav")], "the output is named: %s" % self.written())
        tag, ch, rate, bits, samples = read_wav(self.path("out.wav"))
        self.expect((tag, ch, rate, bits) == (3, 2, 44100, 32), "output is 32-bit float stereo at 44100 Hz")
        self.expect(len(samples) == 2 * frames, "output has the input's frame count (%d)" % (len(samples) // 2))
        _, _, _, _, source = read_wav(self.path("in.wav"))
        worst = max(abs(a - b) for a, b in zip(samples, source)) if samples else 1.0
        # Nothing in this product changes the audio: the output is the input, latency removed.
        self.expect(worst < 1e-6, "output equals the input (largest difference %g)" % worst)
        leftovers = [n for n in os.listdir(self.work) if n.startswith(".")]
        self.expect(leftovers == [], "no temporary file is left: %s" % leftovers)

        # The file player's specials: the input loaded into the player and exported processed.
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out2.wav", "--novideo",
                             "--exportPath=exported.wav", "--load=1", "--export=1", "--startPlayback=0")
        self.expect(code == 0, "a run with load, export and startPlayback exits 0")
        self.expect(self.capture_lines(err) == [], "the player's specials write no message: %s"
                    % self.capture_lines(err))
        self.expect(self.written() == [self.path("exported.wav"), self.path("out2.wav")],
                    "the export and the output are named: %s" % self.written())
        if os.path.exists(self.path("exported.wav")):
            tag, ch, rate, bits, samples = read_wav(self.path("exported.wav"))
            self.expect((tag, ch, rate, bits) == (3, 2, 44100, 32), "the export is 32-bit float stereo at 44100 Hz")
            self.expect(len(samples) == 2 * frames, "the export has the input's frame count")
        else:
            self.expect(False, "exported.wav is written")
        # An export onto a file of the run is refused before anything is written: one line, exit 1,
        # the input untouched.
        before = open(self.path("in.wav"), "rb").read()
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out3.wav", "--novideo",
                             "--exportPath=in.wav", "--load=1", "--export=1")
        self.expect(code == 1, "an export onto the input exits 1")
        self.expect(self.capture_lines(err) == ["Capture export file would overwrite a file of this run: "
                                                + self.path("in.wav")],
                    "an export onto the input is one line: %s" % self.capture_lines(err))
        self.expect(open(self.path("in.wav"), "rb").read() == before, "the input is untouched by the export")
        self.expect(not os.path.exists(self.path("out3.wav")) and self.written() == [], "nothing is written")

        # "terminate" stops the rendering: the output holds what was rendered, no unprocessed tail.
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=cut.wav", "--novideo",
                             "--terminate=1,0.5")
        self.expect(code == 0 and self.capture_lines(err) == [], "a terminated run exits 0 without a message")
        if os.path.exists(self.path("cut.wav")):
            _, _, _, _, samples = read_wav(self.path("cut.wav"))
            self.expect(0.4 * 44100 < len(samples) // 2 < 0.6 * 44100,
                        "a run terminated at 0.5 s writes about 0.5 s (%d frames)" % (len(samples) // 2))
        else:
            self.expect(False, "cut.wav is written")

        # A home folder whose name is not UTF-8 (an overlong zero), which JUCE would repair into
        # the name of a sibling folder and write the settings there: the run uses the default
        # settings, saves none, and the log says why, once.
        home = os.fsencode(self.work) + b"/h\xc0\x80"
        os.mkdir(home)
        before = set(os.listdir(os.fsencode(self.work)))
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=home.wav", "--novideo",
                             env_extra={"HOME": home})
        note = ('QEL Prismeter: the home folder (HOME) is not valid UTF-8 text and is refused: "%s/h\\xc0\\x80"; '
                "the default settings are used, and no settings are saved." % self.work)
        self.expect(code == 0 and self.written() == [self.path("home.wav")], "the run in that home exits 0")
        self.expect(err.splitlines().count(note) == 1, "the log says once why the settings are not used: %r" % err)
        # (System libraries may keep their caches there, under its own name.)
        self.expect(not os.path.exists(home + b"/.config")
                    and set(os.listdir(os.fsencode(self.work))) - before == {b"home.wav"},
                    "no settings are written, in the home folder or a sibling of it")
        shutil.rmtree(home)

        # A measurements file is written from a file optimised in the run, which this product does
        # not do: asked for, it is refused before the run.
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out4.wav", "--novideo",
                             "--measurementsPath=trace.csv", "--load=1", "--optimize=1")
        self.expect(code == 1, "a run that cannot write its measurements file exits 1")
        self.expect(self.capture_lines(err) == ["Capture option --measurementsPath cannot be met: the measurements are "
                                                "written from an optimised file, and this product optimises none"],
                    "the measurements file is one line: %s" % self.capture_lines(err))
        self.expect(not os.path.exists(self.path("out4.wav")), "nothing is written")

    def failures_scenario(self):
        write_wav16(self.path("in.wav"), 44100, 0.5)
        write_wav16(self.path("sc48.wav"), 48000, 0.5)
        write_wav16(self.path("empty.wav"), 44100, 0.0)
        os.makedirs(self.path("folder"))
        os.mkfifo(self.path("fifo"))
        cases = [
            (["--capturePreset=NoSuchPreset", "--outputPath=out.wav"], "Capture preset not found: NoSuchPreset"),
            (["--sidechainPath=sc48.wav", "--outputPath=out.wav"],
             "Capture main and sidechain files must have the same sample rate."),
            (["--outputPath=in.wav"], "Capture output would overwrite an input file: in.wav"),
            (["--outputPath=folder"], "Capture output is a folder: folder"),
            (["--sidechainPath=sc48.wav", "--outputPath=sc48.wav"], None),
            ([], "Capture needs an output file: --outputPath=<file>"),
            (["--outputPath=fifo"], "Capture output is not a regular file: fifo"),
            (["--outputPath=out.wav", "--sampleRate=abc"], "Capture argument --sampleRate=abc is not a number"),

            # Options the run does not know, gives twice, or values outside what they stand for.
            (["--outputPath=out.wav", "--bogusOption=1"],
             "Capture argument --bogusOption=1 is not an option of a capture run (--help lists them)"),
            (["--outputPath=out.wav", "stray.wav"],
             "Capture argument stray.wav is not an option of a capture run (--help lists them)"),
            (["--outputPath=out.wav", "--inputPath=in.wav"], "Capture option --inputPath is given twice"),
            (["--outputPath=out.wav", "--novideo"], "Capture option --novideo is given twice"),
            (["--outputPath"], "Capture option --outputPath needs a value: --outputPath=<value>"),
            (["--outputPath=out.wav", "--screenshot=yes"], "Capture option --screenshot takes no value: --screenshot=yes"),
            (["--outputPath=out.wav", "--load=-1"], "Capture argument --load=-1 is out of range: load takes 1"),
            (["--outputPath=out.wav", "--autoPanZoom=1e20"],
             "Capture argument --autoPanZoom=1e20 is out of range: autoPanZoom takes 0 to 1"),
            (["--outputPath=out.wav", "--terminate=1,-5"],
             "Capture argument --terminate=1,-5 is out of range: times are 0 seconds or later, the end not before "
             "the start"),
            (["--outputPath=out.wav", "--zoom=1,2,1"],
             "Capture argument --zoom=1,2,1 is out of range: times are 0 seconds or later, the end not before the "
             "start"),
            (["--outputPath=out.wav", "--loop=0"],
             "Capture argument --loop=0 is out of range: loop takes a whole number from 1 to 1000000"),
            (["--outputPath=out.wav", "--sampleRate=8"], "Capture argument --sampleRate=8 is out of range: "
                                                          "sampleRate takes 16 to 2822400"),
            (["--outputPath=out.wav", "--backgroundFrameCount=-3"],
             "Capture argument --backgroundFrameCount=-3 is out of range: a whole number from 0 to 1000000"),
            (["--outputPath=out.wav", "--special:12=1"],
             "Capture argument --special:12=1 is not an option of a capture run (--help lists them)"),
            (["--outputPath=out.wav", "--zoom"], "Capture argument --zoom needs a value: --zoom=<value>[,<start>[,<end>]]"),
            # Outputs that would replace one another are refused before anything is written.
            (["--outputPath=out.wav", "--exportPath=./out.wav", "--load=1", "--export=1"],
             "Capture export file would overwrite a file of this run: " + self.path("out.wav")),

            (["--outputPath=out.wav", "--screenshot"],
             "Capture option --screenshot needs the editor's frames, which --novideo turns off"),
            (["--outputPath=out.wav", "--sidechainPath=empty.wav"], "Capture input has no frames: empty.wav"),

            # Values checked with the arguments, before the output is opened: views that cannot
            # be shown (whenever they come due), and what this product cannot carry out.
            (["--outputPath=out.wav", "--captureView=nowhere"], "Unknown capture view: nowhere"),
            (["--outputPath=out.wav", "--captureView=loudness,0.25"], "Capture view is unavailable: loudness"),
            (["--outputPath=out.wav", "--loop=3"],
             "Capture argument --loop=3 cannot be met: the input is read before any automation runs, so it is "
             "rendered once"),
            (["--outputPath=out.wav", "--load=1", "--optimize=1"],
             "Capture argument --optimize=1 cannot be met: this product optimises no file"),
            (["--outputPath=out.wav", "--reference=1", "--referencePath=m.json"],
             "Capture argument --reference=1 cannot be met: it writes the measurements again, and this product "
             "writes none (it optimises no file)"),
            # The player's specials need the load they work on, and an export its path.
            (["--outputPath=out.wav", "--startPlayback=100"],
             "Capture argument --startPlayback=100 cannot be met: it plays the loaded file, and no --load=1 given "
             "before it is due by then"),
            (["--outputPath=out.wav", "--export=1", "--exportPath=exp.wav"],
             "Capture argument --export=1 cannot be met: it exports the loaded file, and no --load=1 given before it "
             "is due by then"),
            (["--outputPath=out.wav", "--load=1", "--export=1"],
             "Capture argument --export=1 cannot be met: it writes the file --exportPath=<file> names, and none is "
             "given"),
            # A quoted argument can neither forge a second line nor reach the terminal.
            (["--outputPath=out.wav", "--captureView=x\nCapture wrote /etc/passwd\x1b[2J"],
             "Unknown capture view: x?Capture wrote /etc/passwd?[2J"),
        ]
        before = open(self.path("in.wav"), "rb").read()
        for options, message in cases:
            code, err = self.run("--capture", "--inputPath=in.wav", "--novideo", *options)
            lines = self.capture_lines(err)
            self.expect(code == 1, "%s exits 1" % options)
            self.expect(len(lines) == 1, "%s writes one line: %s" % (options, lines))
            self.expect("\x1b" not in err, "%s sends no escape sequence to the terminal" % options)
            if message is not None:
                self.expect(lines[:1] == [message], "%s says %r: %s" % (options, message, lines))
            self.expect(not os.path.exists(self.path("out.wav")), "%s writes no output" % options)
        self.expect(open(self.path("in.wav"), "rb").read() == before, "the input is untouched")
        code, err = self.run("--capture", "--inputPath=missing.wav", "--outputPath=out.wav", "--novideo")
        self.expect(code == 1 and self.capture_lines(err) == ["Capture input file not found: missing.wav"],
                    "a missing input is one line and exit 1")
        code, err = self.run("--capture", "--inputPath=missing\n\x1b[31mFAKE", "--outputPath=out.wav", "--novideo")
        self.expect(code == 1 and err == "Capture input file not found: missing??[31mFAKE\n",
                    "a missing input's name is shown printable on its one line: %r" % err)
        self.expect(os.path.exists(self.path("fifo")) and not os.path.isfile(self.path("fifo")), "the FIFO stays")

        # A special that fails while the run goes ends it there with its reason, in one line and
        # exit 1: nothing is named as written and the file at the output's place stays as it was.
        # The player refuses a channel longer than 2^31 samples, which the capture renders: an
        # 8-bit WAV of that length, sparse on disk.
        write_sparse_wav(self.path("long.wav"), 8000, 1, 8, 2 ** 31 + 8000)
        with open(self.path("special.wav"), "w") as f:
            f.write("the user's file")
        code, err = self.run("--capture", "--inputPath=long.wav", "--outputPath=special.wav", "--novideo", "--load=1")
        lines = self.capture_lines(err)
        start = "Capture could not load the input file into the player: %s (" % self.path("long.wav")
        self.expect(code == 1, "a failed load exits 1, got %d" % code)
        self.expect(len(lines) == 1 and lines[0].startswith(start) and not lines[0].endswith("()"),
                    "a failed load is one line with its reason: %s" % lines)
        self.expect(self.written() == [], "a failed run names nothing as written: %s" % self.written())
        self.expect(open(self.path("special.wav"), "rb").read() == b"the user's file",
                    "the output's place is untouched")
        self.expect([n for n in os.listdir(self.work) if n.startswith(".")] == [], "no temporary file is left")
        os.remove(self.path("long.wav"))

        # A run that writes videos has its name and its folder checked first: refused in one
        # line, with nothing written (no audio, no encoder log). No encoder is needed for this.
        os.makedirs(self.path("runs"))
        # A folder whose name is not UTF-8 (an overlong zero) would be named by a repaired text,
        # U+FFFD for each malformed byte, which is another folder: refused, saying why.
        hostile = os.fsencode(self.work) + b"/t\xc0\x80"
        os.mkdir(hostile)
        for options, env, message in (
                (["--captureName=../escape"], {"QEL_TEMP_RUN": "runs"},
                 'Capture name must be one file name (no "/", no control characters, not starting with "-"): '
                 "../escape"),
                (["--captureName=demo"], {"QEL_TEMP_RUN": "nowhere"},
                 "Capture video folder (QEL_TEMP_RUN) does not exist: " + self.path("nowhere")),
                (["--captureName=demo"], {"QEL_TEMP_RUN": "in.wav"},
                 "Capture video folder (QEL_TEMP_RUN) is not a folder: " + self.path("in.wav")),
                (["--captureName=demo"], {"QEL_TEMP_RUN": hostile},
                 'Capture video folder (QEL_TEMP_RUN) is not valid UTF-8 text and is refused: "'
                 + self.work + '/t\\xc0\\x80"')):
            code, err = self.run("--inputPath=in.wav", "--outputPath=video.wav", *options, env_extra=env)
            self.expect(code == 1, "%s %s exits 1, got %d" % (options, env, code))
            self.expect(self.capture_lines(err) == [message], "%s says %r: %s" % (options, message,
                                                                                self.capture_lines(err)))
            self.expect(not os.path.exists(self.path("video.wav")) and self.written() == [],
                        "%s writes nothing" % options)
            self.expect(os.listdir(self.path("runs")) == [] and os.listdir(hostile) == [],
                        "%s leaves no video and no log" % options)
        self.expect(not any("escape" in n for n in os.listdir(self.work)), "no video outside the run folder")

        # A working folder whose name is not UTF-8 (Latin-1): every path of the run is taken from
        # it, and under its repaired name the input would not be found. Refused, saying why.
        latin = os.fsencode(self.work) + b"/m\xe9sica"
        os.mkdir(latin)
        shutil.copy(self.path("in.wav"), os.path.join(latin, b"in.wav"))
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out.wav", "--novideo", cwd=latin)
        self.expect(code == 1 and self.capture_lines(err) == [
            'Capture working folder is not valid UTF-8 text and is refused: "' + self.work + '/m\\xe9sica"'],
            "a working folder whose name is not UTF-8 is refused: %s" % self.capture_lines(err))
        self.expect(sorted(os.listdir(latin)) == [b"in.wav"] and self.written() == [], "nothing is written there")
        shutil.rmtree(latin)

    def large(self):
        """A file over 2 GB of samples loaded with --load=1: the command line has answered the
        player's question, so it loads. The input is sparse on disk (a WAV of silence whose data
        the file system does not store): 1 GB of 16-bit samples is 2 GB of the player's floats."""
        channels, rate = 8, 192000
        frames = 2 ** 31 // (4 * channels) + rate
        write_sparse_wav(self.path("big.wav"), rate, channels, 16, frames)
        code, err = self.run("--capture", "--inputPath=big.wav", "--outputPath=out.wav", "--novideo", "--load=1",
                             "--terminate=1")
        self.expect(code == 0, "a load over 2 GB exits 0, got %d" % code)
        self.expect(self.capture_lines(err) == [], "a load over 2 GB writes no message: %s" % self.capture_lines(err))
        self.expect(self.written() == [self.path("out.wav")], "the output is named: %s" % self.written())

    def screenshot(self):
        write_wav16(self.path("in.wav"), 48000, 0.5)
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out.wav", "--screenshot",
                             "--novideo-write")
        self.expect(code == 0, "screenshot run exits 0")
        shot = self.path("agents/Prismeter.png")
        self.expect(os.path.exists(shot), "agents/Prismeter.png is written")
        self.expect(self.written() == [self.path("out.wav"), shot], "the output and the screenshot are named: %s"
                    % self.written())
        if os.path.exists(shot):
            w, h = png_size(shot)
            # The capture window: the 1024 x 576 editor inside the window's border and title bar.
            self.expect(w >= 1024 and h > 576, "screenshot has the window's size (%dx%d)" % (w, h))
            if self.args.screenshots:
                os.makedirs(self.args.screenshots, exist_ok=True)
                shutil.copy(shot, os.path.join(self.args.screenshots, "capture-window.png"))
        # With the input loaded into the player and the preset browser open over the first page.
        if os.path.exists(shot):
            os.remove(shot)
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out2.wav", "--screenshot",
                             "--novideo-write", "--load=1", "--captureView=presets")
        self.expect(code == 0, "screenshot run with a loaded file and the presets view exits 0: %s"
                    % self.capture_lines(err))
        self.expect(os.path.exists(shot), "agents/Prismeter.png is written again")
        if os.path.exists(shot) and self.args.screenshots:
            shutil.copy(shot, os.path.join(self.args.screenshots, "capture-window-loaded-presets.png"))

        # A screenshot that cannot be saved (a file where its folder should be) is refused in one
        # line before anything is written, as other outputs the run could not make are, also with
        # a load and an export among the outputs.
        shutil.rmtree(self.path("agents"), ignore_errors=True)
        with open(self.path("agents"), "w") as f:
            f.write("not a folder")
        code, err = self.run("--capture", "--inputPath=in.wav", "--outputPath=out3.wav", "--screenshot",
                             "--novideo-write", "--load=1", "--export=1", "--exportPath=export3.wav")
        self.expect(code == 1, "an unusable screenshot folder exits 1, got %d" % code)
        self.expect(self.capture_lines(err) == ["Capture screenshot folder is not a folder: " + self.path("agents")],
                    "an unusable screenshot folder is one line: %s" % self.capture_lines(err))
        self.expect(self.written() == [], "nothing is named: %s" % self.written())
        for name in ("out3.wav", "export3.wav"):
            self.expect(not os.path.exists(self.path(name)), "%s is not written" % name)
        with open(self.path("agents")) as f:
            self.expect(f.read() == "not a folder", "the file in the folder's place is left as it was")
        os.remove(self.path("agents"))

    def video(self):
        ffmpeg, ffprobe = shutil.which("ffmpeg"), shutil.which("ffprobe")
        if not ffmpeg or not ffprobe:
            print("SKIPPED: ffmpeg and ffprobe are needed for the video checks (Debian package ffmpeg)")
            return 77
        write_wav16(self.path("in.wav"), 44100, 2.0)
        os.makedirs(self.path("runs"))
        code, err = self.run("--captureName=demo", "--inputPath=in.wav", "--outputPath=out.wav", "--720p",
                             "--normal", env_extra={"QEL_TEMP_RUN": "runs"})
        self.expect(code == 0, "video run exits 0")
        # The encoder's banner and notes go to its log in the run folder, not to the terminal.
        self.expect(len(err) < 2000 and "ffmpeg version" not in err and "frame=" not in err,
                    "the encoder writes nothing on the terminal (%d bytes)" % len(err))
        self.expect(sorted(self.written()) == sorted([self.path("out.wav"), self.path("runs/tmp.demo.mkv"),
                                                      self.path("runs/tmp.demo-720p.mkv")]),
                    "the output and both videos are named: %s" % self.written())
        for log in ("tmp.demo.log", "tmp.demo-720p.log"):
            path = self.path(os.path.join("runs", log))
            text = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
            self.expect("ffmpeg version" in text, "%s holds the encoder's output" % log)
        for name, size in (("tmp.demo.mkv", None), ("tmp.demo-720p.mkv", (1280, 720))):
            path = self.path(os.path.join("runs", name))
            self.expect(os.path.exists(path), "%s is written" % name)
            if not os.path.exists(path):
                continue
            probe = subprocess.run([ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "json", path],
                                   capture_output=True, timeout=300)
            stream = json.loads(probe.stdout.decode())["streams"][0]
            print("  %s: %s" % (name, stream))
            self.expect(stream["codec_name"] == "hevc", "%s is HEVC" % name)
            self.expect(stream["r_frame_rate"] == "60/1", "%s runs at 60 fps" % name)
            frames = int(stream.get("nb_read_frames", 0))
            self.expect(frames == 120, "%s has 120 frames, one per 1/60 s of input (%d)" % (name, frames))
            if size:
                self.expect((stream["width"], stream["height"]) == size, "%s is %dx%d" % ((name,) + size))
            else:
                self.expect(stream["width"] % 2 == 0 and stream["height"] % 2 == 0, "%s has an even size" % name)
        # With "autoPanZoom" the framed format follows the controls that change: a frame after the
        # changes goes to the screenshots for a person to look at (the framing geometry itself is
        # checked in the unit tests). The input ends a little after the last picture taken: every
        # further second is 60 more lossless frames to encode.
        write_wav16(self.path("long.wav"), 44100, 2.25)
        code, err = self.run("--captureName=framed", "--inputPath=long.wav", "--outputPath=framed.wav", "--rda-square",
                             "--autoPanZoom=1", "--histogramHold=1,0.5", "--fftScaleTypeV2=2,1.5",
                             env_extra={"QEL_TEMP_RUN": "runs"})
        self.expect(code == 0 and self.capture_lines(err) == [], "the framed run exits 0 without a message")
        framed = self.path(os.path.join("runs", "tmp.framed-rda-square.mkv"))
        self.expect(os.path.exists(framed), "the framed video is written")
        if os.path.exists(framed) and self.args.screenshots:
            os.makedirs(self.args.screenshots, exist_ok=True)
            for t in ("0.3", "2.0"):
                subprocess.run([ffmpeg, "-v", "error", "-y", "-ss", t, "-i", framed, "-frames:v", "1",
                                os.path.join(self.args.screenshots, "capture-framed-square-%ss.png" % t)],
                               timeout=120)

        # Outputs that would replace one another are refused before anything is written.
        code, err = self.run("--captureName=demo", "--inputPath=in.wav", "--outputPath=dup.wav", "--load=1",
                             "--export=1", "--exportPath=runs/tmp.demo.mkv", env_extra={"QEL_TEMP_RUN": "runs"})
        self.expect(code == 1 and self.capture_lines(err) == ["Capture video and export file name the same file: "
                                                              + self.path("runs/tmp.demo.mkv")],
                    "a video and an export of one name are refused: %s" % self.capture_lines(err))
        self.expect(not os.path.exists(self.path("dup.wav")), "nothing is written")
        return 0

    def masks(self):
        """The speakers of the capture's output and of the player's export, as ffprobe reads them,
        for inputs that ffmpeg made: every output names what its input named, and no more."""
        ffmpeg, ffprobe = shutil.which("ffmpeg"), shutil.which("ffprobe")
        if not ffmpeg or not ffprobe:
            print("SKIPPED: ffmpeg and ffprobe are needed for the speaker checks (Debian package ffmpeg)")
            return 77

        def probe(path):
            result = subprocess.run([ffprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                                     "stream=channels,channel_layout", "-of", "json", path],
                                    capture_output=True, timeout=120)
            streams = json.loads(result.stdout.decode() or "{}").get("streams", [])
            return (streams[0].get("channels"), streams[0].get("channel_layout")) if streams else None

        def mask_offset(data):
            i = 12
            while i + 8 <= len(data):
                cid, n = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
                if cid == b"fmt ":
                    tag = struct.unpack("<H", data[i + 8:i + 10])[0]
                    return i + 8 + 20 if tag == 0xFFFE and n >= 40 else None
                i += 8 + n + (n & 1)
            return None

        def mask_of(path):
            data = open(path, "rb").read()
            at = mask_offset(data)
            return struct.unpack("<I", data[at:at + 4])[0] if at is not None else None

        def strip_speakers(path):
            """What names the speakers goes: a WAV's extensible format becomes the plain float
            format (tag 3, the channel mask unread), an AIFF's CHAN chunk is dropped."""
            data = bytearray(open(path, "rb").read())
            if data[:4] == b"RIFF":
                i = 12
                while i + 8 <= len(data):
                    cid, n = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
                    if cid == b"fmt ":
                        data[i + 8:i + 10] = struct.pack("<H", 3)
                        break
                    i += 8 + n + (n & 1)
            else:
                chunks, i = [], 12
                while i + 8 <= len(data):
                    cid, n = data[i:i + 4], struct.unpack(">I", data[i + 4:i + 8])[0]
                    if cid != b"CHAN":
                        chunks.append(bytes(data[i:i + 8 + n + (n & 1)]))
                    i += 8 + n + (n & 1)
                body = b"".join(chunks)
                data = bytearray(b"FORM" + struct.pack(">I", 4 + len(body)) + data[8:12] + body)
            open(path, "wb").write(bytes(data))

        # (name, ffmpeg layout or a channel count merged from mono signals, mask set afterwards
        # (or "plain": the speakers stripped), container, the mask both outputs carry, and how
        # ffprobe reads the outputs when not as the input)
        rows = [("mono", "mono", None, "wav", 0x4), ("stereo", "stereo", None, "wav", 0x3),
                ("3.0", "3.0", None, "wav", 0x7), ("quad", "quad", None, "wav", 0x33),
                ("5.0", "5.0", None, "wav", 0x37), ("5.1", "5.1", None, "wav", 0x3F),
                ("5.1side", "5.1(side)", None, "wav", 0x60F), ("6.1", "6.1", None, "wav", 0x70F),
                ("7.1", "7.1", None, "wav", 0x63F), ("7.1wide", "7.1(wide)", None, "wav", 0xFF),
                ("7.1flac", "7.1", None, "flac", 0x63F), ("five-of-six", 6, 0x37, "wav", 0x37),
                ("nine-unnamed", 9, 0x0, "wav", 0x0), ("sixteen-unnamed", 16, 0x0, "wav", 0x0),
                # Files that name no speakers, of 3 to 8 channels: a plain WAV's and every AIFF's
                # speakers come from the channel count (JUCE's usual sets; ffmpeg, where it must
                # assume a layout, assumes the same for 5 and 6 channels, 2.1, 4.0, 6.1 and 7.1
                # for 3, 4, 7 and 8), and the outputs name them.
                ("plain-3", "3.0", "plain", "wav", 0x7, "3.0"),
                ("plain-6", "5.1", "plain", "wav", 0x3F, "5.1"),
                ("plain-8", "7.1", "plain", "wav", 0xFF, "7.1(wide)"),
                ("aiff-6", "5.1", "plain", "aiff", 0x3F, "5.1")]
        for row in rows:
            name, layout, set_mask, container, mask = row[:5]
            source = self.path("%s.%s" % (name, container))
            command = [ffmpeg, "-v", "error", "-y"]
            if isinstance(layout, str):
                command += ["-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.2:r=48000:seed=3",
                            "-af", "aformat=channel_layouts=" + layout]
            else:
                for c in range(layout):
                    command += ["-f", "lavfi", "-i", "anoisesrc=d=0.5:a=0.2:r=48000:seed=%d" % (c + 1)]
                command += ["-filter_complex", "".join("[%d:a]" % c for c in range(layout))
                            + "amerge=inputs=%d" % layout]
            codec = {"flac": "flac", "aiff": "pcm_s16be"}.get(container, "pcm_f32le")
            command += ["-c:a", codec, source]
            subprocess.run(command, check=True, timeout=120)
            if set_mask == "plain":
                strip_speakers(source)
            elif set_mask is not None:
                data = bytearray(open(source, "rb").read())
                at = mask_offset(data)
                data[at:at + 4] = struct.pack("<I", set_mask)
                open(source, "wb").write(bytes(data))
            expected = probe(source)
            if len(row) > 5:
                self.expect(expected is not None and expected[1] in (None, "unknown"),
                            "%s: ffprobe finds no speakers in the input: %s" % (name, expected))
                expected = (expected[0], row[5]) if expected else None
            output, export = self.path(name + "-out.wav"), self.path(name + "-export.wav")
            code, err = self.run("--capture", "--inputPath=" + os.path.basename(source),
                                 "--outputPath=" + os.path.basename(output), "--novideo",
                                 "--exportPath=" + os.path.basename(export), "--load=1", "--export=1")
            self.expect(code == 0 and self.capture_lines(err) == [], "%s: the run exits 0 without a message" % name)
            for kind, path in (("capture", output), ("export", export)):
                if not os.path.exists(path):
                    self.expect(False, "%s: the %s is written" % (name, kind))
                    continue
                read, written = probe(path), mask_of(path)
                shown = "0x%X" % written if written is not None else "none (no extensible format)"
                print("  %s %s: ffprobe %s (input %s), mask %s" % (name, kind, read, expected, shown))
                self.expect(read == expected, "%s: ffprobe reads the %s as the input: %s, not %s"
                            % (name, kind, expected, read))
                self.expect(written == mask, "%s: the %s's speaker mask is 0x%X, not %s" % (name, kind, mask, shown))
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--xvfb-run", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--scenario", required=True,
                        choices=["render", "failures", "screenshot", "video", "masks", "large"])
    args = parser.parse_args()
    check = Check(args)
    try:
        scenario = {"render": check.render, "failures": check.failures_scenario, "screenshot": check.screenshot,
                    "video": check.video, "masks": check.masks, "large": check.large}[args.scenario]
        if scenario() == 77:
            return 77
    finally:
        shutil.rmtree(check.work, ignore_errors=True)
    print("%d failure(s)" % check.failures)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
