#!/usr/bin/env python3
"""The plug-in's chunk inside an Ardour session file, for the Ardour session check.

Ardour keeps a VST3 plug-in's state as a base64 <chunk> of a VST3 preset stream; inside it the
component's state begins with JUCE's binary XML wrapping ("VC2!", the text length, the text).

  ardour-chunk.py damage SESSION
      changes one byte of the chunk in place: the quote that opens the root's "deltaX" value
      becomes "<" (JUCE's XML reader stops there and hands back the attributes before it: read
      alone, the chunk was applied in part, without a word).
  ardour-chunk.py compare REOPENED SAVED DEFAULTS
      the state the plug-in saved after the damaged session was reopened must be, in everything
      the host's own parameter list does not restore, either the saved state or the state of a
      fresh instance: never a mix. Exit status 1 for a mix.
"""
import base64
import re
import struct
import sys

# What Ardour does not restore through its own parameter list: the plug-in's state alone says.
HINTS = ["presetMatchHint", "loadedPresetForcesLoadPresetRanges", "editorWidth", "editorHeight"]


def chunk_span(session_text):
    match = re.search(r"<chunk>([^<]*)</chunk>", session_text)
    if match is None:
        sys.exit("no plug-in chunk in the session")
    return match


def chunk_text(path):
    data = base64.b64decode(chunk_span(open(path, encoding="utf-8").read()).group(1))
    start = data.find(b"VC2!")
    length = struct.unpack("<I", data[start + 4:start + 8])[0]
    return data[start + 8:start + 8 + length].decode("utf-8")


def damage(path):
    text = open(path, encoding="utf-8").read()
    span = chunk_span(text)
    data = bytearray(base64.b64decode(span.group(1)))
    at = data.find(b' deltaX="', data.find(b"VC2!"))
    if at < 0:
        sys.exit("the chunk holds no deltaX")
    data[at + len(b" deltaX=")] = ord("<")
    text = text[:span.start(1)] + base64.b64encode(bytes(data)).decode("ascii") + text[span.end(1):]
    open(path, "w", encoding="utf-8").write(text)
    print("damaged one byte of the chunk: deltaX=\"... became deltaX=<...")


def attributes(tag):
    return dict(re.findall(r'([A-Za-z_][\w.:-]*)="([^"]*)"', tag))


def non_host_parts(text):
    """The hints at the root and the slots the host never sees (B and C; slot A follows the
    parameters, which the host restores itself)."""
    root = attributes(re.search(r"<QELPrismeter\b[^>]*>", text).group(0))
    parts = {name: root.get(name) for name in HINTS}
    for slot in re.findall(r"<ABSlot\b[^>]*>", text):
        values = attributes(slot)
        if values.get("slot") in ("1", "2"):
            parts["slot " + values["slot"]] = values
    return parts


def compare(reopened, saved, defaults):
    now = non_host_parts(chunk_text(reopened))
    as_saved = non_host_parts(chunk_text(saved))
    as_fresh = non_host_parts(chunk_text(defaults))
    if now == as_saved:
        print("reopened: the plug-in holds the whole saved state")
        return 0
    if now == as_fresh:
        print("reopened: the plug-in kept its defaults (the damaged chunk was refused)")
        return 0
    for name in sorted(now):
        if now[name] != as_saved.get(name) or now[name] != as_fresh.get(name):
            print("  %s: now %r, saved %r, fresh %r" % (name, now[name], as_saved.get(name), as_fresh.get(name)))
    print("reopened: a MIX of the saved state and the defaults")
    return 1


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "damage":
        damage(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "compare":
        sys.exit(compare(*sys.argv[2:]))
    else:
        sys.exit(__doc__)
