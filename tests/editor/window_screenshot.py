#!/usr/bin/env python3
"""Starts a program under the current X display, waits for its window and writes it as a PNG.

Without --out the program only runs to its end under the prepared display (see the atoms below)
and its exit status is returned.

Run it inside `xvfb-run -a`. The window is found by its title (a top-level window whose name
contains --name and that is at least --min-width x --min-height); once its size has stayed the
same for --settle seconds the window is read with XGetImage (no compositor under Xvfb, so the
OpenGL surfaces inside it are read too) and written with the standard library's zlib. The
geometry of the window and of every window inside it is printed, one line each:
    window <depth> <x> <y> <width> <height> <name>
so that a test can find, for example, a plug-in view embedded by a host. The program is then
asked to quit (SIGTERM) and killed when it does not.

With --expect-window WxH one window inside the found one must have exactly that size (a host's
embedded plug-in view, for example).

An OpenGL surface inside the window is black until its context has drawn a first frame, which a
software renderer on a busy machine can take seconds after the window settled: before the grab
the window is read again until less than 5 % of it is pure black (at most --timeout), then
--settle seconds more pass so that the frames after the first one are in.

Exit status: 0 written, 1 --expect-window not met, 2 no such window before --timeout, 3 the
program ended first.
"""

import argparse
import ctypes
import ctypes.util
import os
import signal
import struct
import subprocess
import sys
import time
import zlib


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(-1).value


class Display:
    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        # A window listed by XQueryTree can be gone by the time it is asked about (the application
        # opens and closes windows of its own while it starts). Xlib's default handler ends the
        # process on that BadWindow; this one lets the call fail, and the window is skipped.
        self.error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler(ctypes.cast(self.error_handler, ctypes.c_void_p))
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display (run under xvfb-run -a)")
        self.root = x.XDefaultRootWindow(self.display)
        # Without a window manager nobody creates these atoms, and JUCE reads window properties
        # named by them when it places a window: a missing atom is a fatal BadAtom error in a
        # process whose X error handler is Xlib's default (a host after unloading a plug-in).
        for atom in (b"WM_STATE", b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"WM_CHANGE_STATE",
                     b"_NET_WM_STATE", b"_NET_WM_STATE_HIDDEN", b"_NET_WM_WINDOW_TYPE", b"_NET_WM_PING"):
            x.XInternAtom(self.display, atom, 0)
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XFlush(self.display)

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(count)):
            return []
        result = [kids[i] for i in range(count.value)]
        if kids:
            self.x.XFree(kids)
        return result

    def name(self, window):
        # JUCE writes the title as UTF-8, which XFetchName does not return: read the properties.
        for property_name in (b"_NET_WM_NAME", b"WM_NAME"):
            atom = self.x.XInternAtom(self.display, property_name, 0)
            actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
            items, remaining, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            if self.x.XGetWindowProperty(self.display, window, atom, 0, 1024, 0, 0, ctypes.byref(actual_type),
                                         ctypes.byref(actual_format), ctypes.byref(items), ctypes.byref(remaining),
                                         ctypes.byref(data)) != 0 or not data.value:
                continue
            value = ctypes.string_at(data.value, items.value).decode("utf-8", "replace")
            self.x.XFree(data)
            if value:
                return value
        return ""

    def attributes(self, window):
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return None
        return attributes

    def position_on_root(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(child))
        return x.value, y.value

    def walk(self, window, depth=0):
        for child in self.children(window):
            yield child, depth
            yield from self.walk(child, depth + 1)

    def find(self, name, min_width, min_height):
        for window in self.children(self.root):
            attributes = self.attributes(window)
            if attributes is None or attributes.map_state != IS_VIEWABLE:
                continue
            if attributes.width < min_width or attributes.height < min_height:
                continue
            if name in self.name(window):
                return window, (attributes.width, attributes.height)
        return None, None

    def capture(self, window, width, height):
        image = self.x.XGetImage(self.display, window, 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        img = image.contents
        if img.bits_per_pixel != 32:
            raise RuntimeError("unexpected pixel format: %d bits" % img.bits_per_pixel)
        width_px, height_px, stride = img.width, img.height, img.bytes_per_line
        raw = ctypes.string_at(img.data, stride * height_px)
        rows = []
        for y in range(height_px):
            line = raw[y * stride:y * stride + 4 * width_px]
            # BGRX in memory on little-endian servers; PNG wants RGB.
            rgb = bytearray(3 * width_px)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows.append(b"\0" + bytes(rgb))
        self.x.XFree(image)
        return width_px, height_px, b"".join(rows)


def black_share(width, height, rows):
    """The share of pure black pixels in rows as capture () returns them (every 4th pixel)."""
    stride = 1 + 3 * width
    black = total = 0
    for y in range(0, height, 4):
        line = rows[y * stride + 1:(y + 1) * stride]
        for x in range(0, 3 * width, 12):
            total += 1
            if line[x] == 0 and line[x + 1] == 0 and line[x + 2] == 0:
                black += 1
    return black / total if total else 1.0


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        f.write(chunk(b"IEND", b""))


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name")
    parser.add_argument("--out")
    parser.add_argument("--expect-window")
    parser.add_argument("--min-width", type=int, default=200)
    parser.add_argument("--min-height", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no program given")
    if args.out and not args.name:
        parser.error("--out needs --name")

    display = Display()
    process = subprocess.Popen(command)
    if not args.out:
        try:
            return process.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print("the program did not end within %.0f s" % args.timeout)
            stop(process)
            return 2
    try:
        deadline = time.monotonic() + args.timeout
        window, size, stable_since = None, None, None
        while time.monotonic() < deadline:
            if process.poll() is not None:
                print("the program ended (%d) before its window settled" % process.returncode)
                return 3
            found, found_size = display.find(args.name, args.min_width, args.min_height)
            if found is not None and (found, found_size) == (window, size):
                if time.monotonic() - stable_since >= args.settle:
                    break
            else:
                window, size, stable_since = found, found_size, time.monotonic()
            time.sleep(0.25)
        else:
            print("no window named '%s' of at least %dx%d" % (args.name, args.min_width, args.min_height))
            return 2

        # Wait for the first frame of any OpenGL surface, then let the next frames land.
        while time.monotonic() < deadline:
            if process.poll() is not None:
                print("the program ended (%d) before its window was drawn" % process.returncode)
                return 3
            if black_share(*display.capture(window, size[0], size[1])) < 0.05:
                break
            time.sleep(0.25)
        else:
            print("the window '%s' stayed black" % args.name)
        time.sleep(args.settle)

        left, top = display.position_on_root(window)
        print("window 0 %d %d %d %d %s" % (left, top, size[0], size[1], display.name(window)))
        inner_sizes = set()
        for child, depth in display.walk(window):
            attributes = display.attributes(child)
            if attributes is None or attributes.map_state != IS_VIEWABLE:
                continue
            x, y = display.position_on_root(child)
            inner_sizes.add("%dx%d" % (attributes.width, attributes.height))
            print("window %d %d %d %d %d %s" % (depth + 1, x - left, y - top, attributes.width, attributes.height,
                                                display.name(child)))
        width, height, rows = display.capture(window, size[0], size[1])
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        write_png(args.out, width, height, rows)
        print("wrote %s (%dx%d)" % (args.out, width, height))
        if args.expect_window and args.expect_window not in inner_sizes:
            print("FAILED: no window of %s inside '%s'" % (args.expect_window, args.name))
            return 1
        return 0
    finally:
        stop(process)


if __name__ == "__main__":
    sys.exit(main())
