#!/usr/bin/env python3
"""Generates the module's embedded resource files into a build folder.

The JSON resources are rendered from the structured data below with four-space indentation and
CR LF line ends; their byte sizes are part of the module's contract, so the rendering must stay
byte-stable (see render_json). The four texture pictures (background, panel, meter, slider) are
drawn here and encoded as baseline JPEGs; the shader set is assembled from resources/shaders; the
other images are small placeholders that carry the resource names until their artwork exists.

Usage: gen_resources.py OUTPUT_DIR
Python 3 standard library only.
"""

import argparse
import hashlib
import json
import math
from operator import mul
import os
import struct
import sys
import zlib


# ---------------------------------------------------------------------------------------------
# Factory presets

def _monitoring_preset(name, loudness_min, loudness_max, histogram_hold, range_auto, theme):
    first, second = name.split(" - ", 1)
    return {
        "name": name,
        "parametersInt": {},
        "parametersFloat": {
            "deltaT": 4.0,
            "deltaX": 4.0,
            "deltaY": 4.0,
            "loudnessMax": loudness_max,
            "loudnessMin": loudness_min,
        },
        "parametersBool": {
            "deltaField": False,
            "histogramHold": histogram_hold,
            "liveMonitoring": True,
            "milkMode": False,
            "rangeAuto": range_auto,
        },
        "options": {"version": 2},
        "category": "Metering & QC",
        "categoryOrder": 500,
        "tags": [first, second],
        "description": "Configure spectrum analysis display behavior.",
        "themeNameHint": theme,
    }


def _visualization_preset(name, field_type, delta_t, delta_x, delta_y, p1, p2, p3, theme):
    return {
        "name": name,
        "parametersInt": {
            "deltaFieldType": field_type,
            "rasterType": 1,
        },
        "parametersFloat": {
            "deltaT": delta_t,
            "deltaX": delta_x,
            "deltaY": delta_y,
            "loudnessMax": 20.0,
            "loudnessMin": -90.0,
            "shaderParam1": p1,
            "shaderParam2": p2,
            "shaderParam3": p3,
        },
        "parametersBool": {
            "deltaField": True,
            "histogramHold": False,
            "liveMonitoring": True,
            "milkMode": True,
            "rangeAuto": True,
            "showThresholds": False,
        },
        "options": {"version": 2},
        "category": "Visualization",
        "categoryOrder": 600,
        "tags": ["spectrum"],
        "description": "Switch to a visual analysis view tailored for browsing or monitoring.",
        "themeNameHint": theme,
    }


def factory_presets():
    full_reset = {
        "name": "Full Reset",
        "parametersInt": {},
        "parametersFloat": {},
        "parametersBool": {},
        "options": {"version": 2},
        "category": "Utility",
        "categoryOrder": 0,
        "tags": ["reset", "default"],
        "description": "Restore the full factory parameter state before choosing a new direction.",
    }
    monitoring = [
        ("Live Monitoring - Standard Reference", -90.0, 20.0, False, False, "QEL Default"),
        ("Live Monitoring - Deep Range", -120.0, 20.0, False, False, "QEL Red"),
        ("Live Monitoring - Full Range", -160.0, 40.0, False, False, "QEL Cyan"),
        ("Live Monitoring - Auto Range", -90.0, 20.0, False, True, "QEL Green"),
        ("Full Histogram - Standard Reference", -90.0, 20.0, True, False, "QEL Default"),
        ("Full Histogram - Deep Range", -120.0, 20.0, True, False, "QEL Red"),
        ("Full Histogram - Full Range", -160.0, 40.0, True, False, "QEL Cyan"),
        ("Full Histogram - Auto Range", -90.0, 20.0, True, True, "QEL Green"),
    ]
    visualization = [
        ("Visualization - Spectrum (Spiral)", 3, 3.846, 0.194, -0.86, 0.1, 1.0, 0.2, "QEL Default"),
        ("Visualization - Spectrum (Swirl)", 1, -4.0, 8.0, 8.0, 0.1, 1.0, 0.2, "QEL Red"),
        ("Visualization - Spectrum (Polar)", 5, 8.0, 4.0, 8.0, 0.2, 0.0, 0.2, "QEL Cyan"),
        ("Visualization - Spectrum (Wave)", 4, 3.838, 8.98, 11.919, 0.204, 1.0, 0.2, "QEL Green"),
    ]
    return {"presets": [full_reset]
                       + [_monitoring_preset(*row) for row in monitoring]
                       + [_visualization_preset(*row) for row in visualization]}


# ---------------------------------------------------------------------------------------------
# Factory colour themes: source, target and output RGB; the "normal" colour is 241 grey in all.

THEME_COLOURS = [
    ("QEL Default", (61, 104, 130), (114, 137, 151), (74, 79, 84)),
    ("QEL Red", (130, 61, 61), (151, 114, 114), (84, 74, 74)),
    ("QEL Vermilion", (130, 77, 61), (151, 123, 114), (84, 76, 74)),
    ("QEL Orange", (130, 94, 61), (151, 132, 114), (84, 79, 74)),
    ("QEL Amber", (130, 113, 61), (151, 142, 114), (84, 81, 74)),
    ("QEL Yellow", (130, 130, 61), (151, 151, 114), (84, 84, 74)),
    ("QEL Lime", (113, 130, 61), (142, 151, 114), (80, 84, 74)),
    ("QEL Chartreuse", (94, 130, 61), (132, 151, 114), (78, 84, 74)),
    ("QEL Harlequin", (77, 130, 61), (123, 151, 114), (75, 84, 74)),
    ("QEL Green", (61, 130, 61), (114, 151, 115), (74, 84, 74)),
    ("QEL Erin", (61, 130, 78), (114, 151, 124), (74, 84, 76)),
    ("QEL Spring", (61, 130, 94), (114, 151, 133), (74, 84, 79)),
    ("QEL Aquamarine", (61, 130, 113), (114, 151, 142), (74, 84, 81)),
    ("QEL Cyan", (61, 130, 130), (114, 151, 151), (74, 84, 84)),
    ("QEL Turquoise", (61, 112, 130), (114, 142, 151), (74, 81, 84)),
    ("QEL Azure", (61, 94, 130), (114, 132, 151), (74, 79, 84)),
    ("QEL Cerulean", (61, 77, 130), (114, 124, 151), (74, 76, 84)),
    ("QEL Blue", (61, 61, 130), (114, 114, 151), (74, 74, 84)),
    ("QEL Indigo", (77, 61, 130), (123, 114, 151), (76, 74, 84)),
    ("QEL Violet", (94, 61, 130), (132, 114, 151), (79, 74, 84)),
    ("QEL Purple", (112, 61, 130), (142, 114, 151), (81, 74, 84)),
    ("QEL Magenta", (130, 61, 130), (151, 114, 151), (84, 74, 84)),
    ("QEL Raspberry", (130, 61, 113), (151, 114, 142), (84, 74, 80)),
    ("QEL Rose", (130, 61, 94), (151, 114, 132), (84, 74, 78)),
    ("QEL Crimson", (130, 61, 77), (151, 114, 123), (84, 74, 75)),
]

NORMAL_COLOUR = (241, 241, 241)


def factory_themes():
    themes = []
    for name, source, target, output in THEME_COLOURS:
        colours = {}
        for prefix, rgb in (("source", source), ("normal", NORMAL_COLOUR),
                            ("target", target), ("output", output)):
            for channel, value in zip("RGB", rgb):
                colours[prefix + channel] = value  # integers: the file keeps whole 0-255 values
        themes.append({"name": name, "options": {"version": 2}, "parametersFloat": colours})
    return {"themes": themes}


# ---------------------------------------------------------------------------------------------
# Legacy numeric parameter keys: row n of a bank is the key that the number n stood for in
# version-1 entries. Rows may name keys that no longer exist; they then resolve to nothing.

LEGACY_INT_KEYS = [
    "blockSizeUnits", "lookaheadBudgetUnits", "PLUGIN_PARAM_INT_RESERVED_01", "historyLengthUnits",
    "attackUnits", "releaseUnits", "rateMode", "lookaheadMode", "loudnessType", "distributionType",
    "rasterType", "deltaFieldType", "offlineHD", "meterType", "outputType", "dynamicsType",
    "windowType", "lowLevelType", "layoutSourceMode", "layoutTargetMode", "layoutOutputMode",
    "adaptiveType", "ballisticsType", "limiterMode", "distributionRangeType",
]

LEGACY_FLOAT_KEYS = [
    "blockSize", "blockSizeMs", "blockSizeBeatsNum", "blockSizeBeatsDen", "lookaheadBudget",
    "lookaheadBudgetMs", "lookaheadBudgetBeatsNum", "lookaheadBudgetBeatsDen", "ditherStrength",
    "limiterLookaheadMs", "limiterCeiling", "reserved04", "historyLength", "historyLengthSecs",
    "historyLengthBeatsNum", "historyLengthBeatsDen", "attack", "attackMs", "attackBeatsNum",
    "attackBeatsDen", "release", "releaseMs", "releaseBeatsNum", "releaseBeatsDen",
    "sourceMinLUFS", "sourceMaxLUFS", "targetMinLUFS", "targetMaxLUFS", "sourceMinDBFS",
    "sourceMaxDBFS", "targetMinDBFS", "targetMaxDBFS", "knee", "lookaheadMs", "attackRate",
    "releaseRate", "attackLookaheadRatio", "releaseLookaheadRatio", "sourceR", "sourceG",
    "sourceB", "normalR", "normalG", "normalB", "targetR", "targetG", "targetB", "outputR",
    "outputG", "outputB", "loudnessMin", "loudnessMax", "deltaMin", "deltaMax", "sampleMin",
    "sampleMax", "bucketCount", "deltaX", "deltaY", "deltaT", "outputGain", "dryWet",
    "thresholdLUFS", "thresholdDBFS", "ratioCompress", "ratioExpand", "bpm", "bucketSize",
    "shaderParam1", "shaderParam2", "shaderParam3", "panelParam1", "panelParam2", "panelParam3",
    "adaptiveThreshold", "sourceMinPercentile", "sourceMaxPercentile", "distributionSkew",
    "gainReduction", "maxRangePositive", "maxRangeNegative", "rmsWindowMs", "distributionMin",
    "distributionMax", "distributionLoudness", "distributionRange",
    # Rows 86-90 and 91-95 are the same keys: both old numbers reach one parameter.
    "limiterLookaheadMomentary", "limiterLookaheadShortTerm", "limiterLookaheadRMS",
    "limiterLookaheadTruePeak", "limiterLookaheadPeak",
    "limiterLookaheadMomentary", "limiterLookaheadShortTerm", "limiterLookaheadRMS",
    "limiterLookaheadTruePeak", "limiterLookaheadPeak",
    "limiterCeilingMomentary", "limiterCeilingShortTerm", "limiterCeilingRMS",
    "limiterCeilingTruePeak", "limiterCeilingPeak", "inputGain", "momentaryWindowMs",
]

LEGACY_BOOL_KEYS = [
    "sidechain", "bypass", "delayCompensation", "deltaField", "histogramHold", "rangeAuto",
    "loadPresetVisuals", "preferDark", "breath", "loadPresetRanges", "showThresholds",
    "learnSource", "learnTarget", "hostBPM", "showMeter", "showTransfer", "showStats", "milkMode",
    "showAxis", "adaptiveStartup", "adaptiveEdges", "showAxisLines", "liveMonitoring",
    "showPeakMeter", "playbackLoop", "channelLinkMomentary", "channelLinkShortTerm",
    "channelLinkRMS", "channelLinkTruePeak", "channelLinkPeak", "enableMomentary",
    "enableShortTerm", "enableRMS", "enableTruePeak", "enablePeak", "showParamContext",
]


def params_migration():
    assert (len(LEGACY_INT_KEYS), len(LEGACY_FLOAT_KEYS), len(LEGACY_BOOL_KEYS)) == (25, 103, 36)
    return {"paramsMigration": {
        "parametersInt": LEGACY_INT_KEYS,
        "parametersFloat": LEGACY_FLOAT_KEYS,
        "parametersBool": LEGACY_BOOL_KEYS,
    }}


# ---------------------------------------------------------------------------------------------
# Range presets and the small default lists

def visual_ranges():
    return {"visual": [
        {"name": "Auto Range (Global)", "autoGlobal": True},
        {"name": "Auto Range (Per Panel)", "autoPerPanel": True},
        {"name": "Standard Reference (>= -90)", "targetLUFS": -35.0, "rangeLUFS": 55.0},
        {"name": "Deep Range (>= -120)", "targetLUFS": -50.0, "rangeLUFS": 70.0},
        {"name": "Full Range (>= -160)"},
        {"name": "Custom Range ...", "manual": True},
    ]}


# ---------------------------------------------------------------------------------------------
# Built-in file-check profiles, read from the "fileCheck" array of the target document: the
# command-line checker's default target (no limits) and an audiobook-chapter profile that judges
# the whole-file RMS and the sample peak but not the integrated loudness.

def target_ranges():
    return {
        "target": [],
        "fileCheck": [
            {
                "id": "measure-only",
                "name": "Measure only",
                "note": "Measures every value and judges none of them.",
                "channels": 0,
                "limits": [],
            },
            {
                "id": "acx-chapter",
                "name": "Audiobook chapter",
                "note": "Whole-file RMS between -23 and -18 dBFS and sample peak at most -3 dBFS; "
                        "integrated loudness is not judged.",
                "channels": 0,
                "limits": [
                    {"metric": "rms", "minimum": -23.0, "maximum": -18.0},
                    {"metric": "samplePeak", "maximum": -3.0},
                ],
            },
        ],
    }


JSON_RESOURCES = {
    "presets.json": factory_presets,
    "themes.json": factory_themes,
    "paramsMigration.json": params_migration,
    "sourceRanges.json": lambda: {"source": []},
    "targetRanges.json": target_ranges,
    "visualRanges.json": visual_ranges,
    "splValues.json": lambda: {"spl": []},
    "channelArrangementPresets.json": lambda: {"channelArrangementPresets": []},
    "channelArrangementDefaults.json": lambda: {"channelArrangementDefaults": {"counts": []}},
}


def render_json(value):
    """Four-space indentation, no trailing spaces, CR LF line ends, no final line end.

    json.dumps escapes every non-ASCII character, so the text is ASCII (and therefore UTF-8).
    Changing any of this changes the files' byte sizes, which are fixed."""
    return json.dumps(value, indent=4).replace("\n", "\r\n").encode("ascii")


# ---------------------------------------------------------------------------------------------
# Shader set: GLSL 1.x sources under resources/shaders, assembled into the document the display
# reads ("vertexShader", six "deltaShaders", "nodeltaShader", "nullShader", "thresholdShader",
# "overlayShader", "panelShader", four "rasterShaders"). Every fragment shader starts with the
# shared definitions of common.glsl; the variants differ only in the constants put in front.
# JUCE adds the #version line and translates to GLSL 1.50 on a 3.2 core context, so no source
# carries a #version of its own.

SHADER_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "resources", "shaders")


def _shader_text(name):
    with open(os.path.join(SHADER_DIR, name), encoding="ascii") as source:
        return source.read()


def shader_set():
    common = _shader_text("common.glsl")

    def fragment(name, constants=""):
        return constants + common + "\n" + _shader_text(name)

    delta = [fragment("delta.glsl", "const int deltaType = %d;\n" % index) for index in range(6)]
    raster = [fragment("raster.glsl", "const bool ROTATE = %s;\nconst bool FLIP = %s;\n"
                       % ("true" if rotate else "false", "true" if flip else "false"))
              for rotate, flip in ((False, False), (True, False), (False, True), (True, True))]
    return {"shaders": {
        "vertexShader": _shader_text("vertex.glsl"),
        "deltaShaders": delta,
        "nodeltaShader": fragment("nodelta.glsl"),
        "nullShader": fragment("null.glsl"),
        "thresholdShader": fragment("threshold.glsl"),
        "overlayShader": fragment("overlay.glsl"),
        "panelShader": fragment("panel.glsl"),
        "rasterShaders": raster,
    }}


# ---------------------------------------------------------------------------------------------
# Placeholder images

def png_bytes(width, height, rows):
    """An 8-bit RGBA PNG; rows yields one bytes object of width * 4 bytes per row."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def _icon_rows(size, border):
    """Product icon: a rounded square in the default theme's source colour holding a light
    triangle (a prism); transparent around it. Built from spans, one per row."""
    clear = b"\x00\x00\x00\x00"
    body = bytes((61, 104, 130, 255))
    light = bytes((241, 241, 241, 255))
    inset = max(1, size // 16) if border else 0
    radius = max(1, size // 8)
    left, right = inset, size - inset  # square spans [left, right)
    apex_y, base_y = size * 0.22, size * 0.78
    for y in range(size):
        if y < left or y >= right:
            yield clear * size
            continue
        # Rounded corners: shorten the span near the top and bottom edges.
        dy = max(left + radius - y - 0.5, y + 0.5 - (right - radius), 0.0)
        cut = radius - (max(radius * radius - dy * dy, 0.0) ** 0.5) if dy > 0 else 0.0
        x0, x1 = left + int(round(cut)), right - int(round(cut))
        row = bytearray(clear * size)
        row[x0 * 4:x1 * 4] = body * (x1 - x0)
        if apex_y <= y + 0.5 <= base_y:
            half = (y + 0.5 - apex_y) / (base_y - apex_y) * size * 0.32
            t0, t1 = int(round(size / 2 - half)), int(round(size / 2 + half))
            row[t0 * 4:t1 * 4] = light * (t1 - t0)
        yield bytes(row)


def icon_png(size, border=True):
    return png_bytes(size, size, _icon_rows(size, border))


def logo_png(width, height):
    """A plain framed plate standing in for a partner logo."""
    frame, fill = bytes((32, 32, 32, 255)), bytes((255, 255, 255, 255))
    edge = frame * width
    inner = frame * 2 + fill * (width - 4) + frame * 2
    return png_bytes(width, height, (edge if y < 2 or y >= height - 2 else inner for y in range(height)))


# ---------------------------------------------------------------------------------------------
# Display textures, drawn for this product and encoded as greyscale baseline JPEGs. The display
# reads only their brightness: the panel texture tones the frame around the plot (and a tenth of
# the plot area), the meter texture lights the spectrum traces along their value axis. The
# background and slider textures are laid over the widgets of the dark look at a low opacity and
# tile wherever a widget is larger than the picture, so they are seamless and stay close to mid
# grey: a faint grain, never a pattern that draws the eye.

_ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27,
    20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58,
    59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]

_LUMINANCE_QUANT = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]

_DC_COUNTS = (0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0)
_DC_VALUES = bytes(range(12))
_AC_COUNTS = (0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D)
_AC_VALUES = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a"
    "838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9ca"
    "d2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa")


def _huffman_codes(counts, values):
    """Canonical codes of a JPEG Huffman table: symbol -> (code, length)."""
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def _dct_matrix():
    rows = []
    for u in range(8):
        scale = math.sqrt(0.125) if u == 0 else 0.5
        rows.append([scale * math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)])
    return rows


def greyscale_jpeg(width, height, pixels, quality=92):
    """A baseline greyscale JPEG of pixels (a list of rows of 0-255 values); width and height are
    multiples of 8."""
    assert width % 8 == 0 and height % 8 == 0
    factor = 5000 / quality if quality < 50 else 200 - 2 * quality
    quant = [min(255, max(1, (q * factor + 50) // 100)) for q in _LUMINANCE_QUANT]
    dc_codes, ac_codes = _huffman_codes(_DC_COUNTS, _DC_VALUES), _huffman_codes(_AC_COUNTS, _AC_VALUES)
    matrix = _dct_matrix()

    bits = []  # (value, length) pairs, packed at the end

    def magnitude(value):
        size = abs(value).bit_length()
        return size, (value if value >= 0 else value + (1 << size) - 1)

    previous_dc = 0
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            # Separable 2-D DCT: rows, then columns (the level shift folded into the DC term).
            rows = [[sum(map(mul, basis, pixels[by + y][bx:bx + 8])) for basis in matrix] for y in range(8)]
            columns = list(zip(*rows))
            coefficients = [sum(map(mul, matrix[v], columns[u])) for v in range(8) for u in range(8)]
            coefficients[0] -= 1024.0  # 128 x 8: the shift of every sample by -128
            zz = [int(round(coefficients[k] / quant[k])) for k in _ZIGZAG]
            size, value = magnitude(zz[0] - previous_dc)
            previous_dc = zz[0]
            bits.append(dc_codes[size])
            if size:
                bits.append((value, size))
            run = 0
            for coefficient in zz[1:]:
                if coefficient == 0:
                    run += 1
                    continue
                while run > 15:
                    bits.append(ac_codes[0xF0])
                    run -= 16
                size, value = magnitude(coefficient)
                bits.append(ac_codes[(run << 4) | size])
                bits.append((value, size))
                run = 0
            if run:
                bits.append(ac_codes[0x00])

    scan, accumulator, filled = bytearray(), 0, 0
    for value, length in bits:
        accumulator = (accumulator << length) | value
        filled += length
        while filled >= 8:
            filled -= 8
            byte = (accumulator >> filled) & 0xFF
            scan.append(byte)
            if byte == 0xFF:
                scan.append(0)  # byte stuffing
    if filled:
        byte = ((accumulator << (8 - filled)) | ((1 << (8 - filled)) - 1)) & 0xFF
        scan.append(byte)
        if byte == 0xFF:
            scan.append(0)

    def segment(marker, payload):
        return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload

    return (b"\xff\xd8"
            + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
            + segment(0xDB, b"\x00" + bytes(quant[_ZIGZAG[i]] for i in range(64)))
            + segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
            + segment(0xC4, b"\x00" + bytes(_DC_COUNTS) + _DC_VALUES)
            + segment(0xC4, b"\x10" + bytes(_AC_COUNTS) + _AC_VALUES)
            + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
            + bytes(scan) + b"\xff\xd9")


def _grain(seed):
    """A deterministic generator of values in [-1, 1) (no dependence on Python's random module
    versions)."""
    state = seed & 0xFFFFFFFF
    while True:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        yield state / 2147483648.0 - 1.0


def _to_byte(value):
    return max(0, min(255, int(round(value * 255))))


def panel_texture(width=1024, height=576):
    """Brushed, softly lit plate: lighter at the top, darker towards the corners, with long
    horizontal streaks. Mean brightness about 0.44, so the frame sits between the accent and
    foreground colours."""
    grain = _grain(0x5EED)
    streaks = []
    for _ in range(height):
        streak = 0.0
        row = []
        for _ in range(width):
            streak = 0.96 * streak + 0.04 * next(grain)  # long, low streaks along x
            row.append(streak)
        streaks.append(row)
    pixels = []
    for y in range(height):
        fy = (y + 0.5) / height
        row = []
        for x in range(width):
            fx = (x + 0.5) / width
            corner = (fx - 0.5) ** 2 + (fy - 0.5) ** 2
            value = 0.47 - 0.06 * fy - 0.10 * corner + 0.09 * streaks[y][x] + 0.012 * next(grain)
            row.append(_to_byte(value))
        pixels.append(row)
    return greyscale_jpeg(width, height, pixels)


def meter_texture(width=1024, height=1024):
    """Fine horizontal scan lines over a ramp that brightens towards the bottom right: mapped
    across a spectrum trace (and mirrored across its value axis) it lights the trace more the
    higher its value. Mean brightness about 0.5."""
    grain = _grain(0x0D1A)
    pixels = []
    for y in range(height):
        fy = (y + 0.5) / height
        scan = 0.035 * math.sin(2.0 * math.pi * y / 8.0)
        row = []
        for x in range(width):
            fx = (x + 0.5) / width
            value = 0.5 + 0.16 * (fy - 0.5) + 0.08 * (fx - 0.5) + scan + 0.01 * next(grain)
            row.append(_to_byte(value))
        pixels.append(row)
    return greyscale_jpeg(width, height, pixels)


def _periodic_noise(width, height, cells_x, cells_y, seed):
    """Smooth value noise in [-1, 1) on a lattice of cells_x x cells_y cells that wraps at both
    edges, so the picture tiles without a seam. Rows of floats."""
    grain = _grain(seed)
    lattice = [[next(grain) for _ in range(cells_x)] for _ in range(cells_y)]

    def axis(size, cells):
        # Per pixel: the two lattice points around it and the smoothstep weight of the second.
        steps = []
        for p in range(size):
            f = (p + 0.5) * cells / size - 0.5
            i = math.floor(f)
            t = f - i
            steps.append((i % cells, (i + 1) % cells, t * t * (3.0 - 2.0 * t)))
        return steps

    columns = axis(width, cells_x)
    rows = []
    for j0, j1, ty in axis(height, cells_y):
        upper, lower = lattice[j0], lattice[j1]
        mixed = [a + (b - a) * ty for a, b in zip(upper, lower)]
        rows.append([mixed[i0] + (mixed[i1] - mixed[i0]) * tx for i0, i1, tx in columns])
    return rows


def _layered_texture(width, height, layers, grain_amount, seed):
    """Mid grey plus the given noise layers ((cells_x, cells_y, amplitude) each) and a per-pixel
    grain; every layer wraps, so the sum does too."""
    fields = [(_periodic_noise(width, height, cx, cy, seed + k), amplitude)
              for k, (cx, cy, amplitude) in enumerate(layers)]
    grain = _grain(seed ^ 0xA5A5)
    pixels = []
    for y in range(height):
        rows = [(field[y], amplitude) for field, amplitude in fields]
        pixels.append([_to_byte(0.5 + sum(row[x] * amplitude for row, amplitude in rows)
                                + grain_amount * next(grain)) for x in range(width)])
    return pixels


def background_texture(width=1024, height=1024):
    """A soft, cloudy grain: broad patches with finer mottling inside, about 0.5 mean brightness
    so a widget's tone stays where the look puts it."""
    return greyscale_jpeg(width, height,
                          _layered_texture(width, height, [(4, 4, 0.05), (16, 16, 0.035), (64, 64, 0.02)],
                                           0.012, 0xB6D0))


def slider_texture(width=1024, height=1024):
    """Brushed metal: streaks a few pixels high and a fraction of the width long, over a faint
    broad sheen; about 0.5 mean brightness."""
    return greyscale_jpeg(width, height,
                          _layered_texture(width, height, [(2, 2, 0.03), (8, 512, 0.045), (32, 1024, 0.03)],
                                           0.01, 0x511D))


BINARY_PLACEHOLDERS = {
    "ASIO-compatible-logo-Steinberg-TM-BW.png": lambda: logo_png(240, 96),
    "qel-1024x1024-no-border.png": lambda: icon_png(1024, border=False),
    "qel-256x256.png": lambda: icon_png(256),
    "qel-512x512.png": lambda: icon_png(512),
    "qel-48x48.png": lambda: icon_png(48),
    "meter.jpg": meter_texture,
    "panel.jpg": panel_texture,
    "background.jpg": background_texture,
    "slider.jpg": slider_texture,
    "shaders.json": lambda: render_json(shader_set()),
}


def write_if_changed(path, data):
    """Leaves an unchanged file untouched so that its dependants are not rebuilt."""
    try:
        with open(path, "rb") as existing:
            if existing.read() == data:
                return
    except OSError:
        pass
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


# Drawing and encoding the textures takes seconds; they are kept while this script is unchanged.
SLOW_RESOURCES = {"background.jpg", "meter.jpg", "panel.jpg", "slider.jpg"}


def _script_key():
    with open(os.path.abspath(__file__), "rb") as source:
        return hashlib.sha256(source.read()).hexdigest()


def _slow_resource(name, make, key, cache_dir):
    """The bytes of a slow resource: from the shared cache when this script drew them before."""
    if cache_dir is None:
        return make()
    cached = os.path.join(cache_dir, key, name)
    try:
        with open(cached, "rb") as existing:
            return existing.read()
    except OSError:
        pass
    data = make()
    try:
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        write_if_changed(cached, data)
    except OSError:
        pass  # an unwritable cache only costs the next build tree the drawing time
    return data


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output_dir")
    parser.add_argument("--cache", help="folder shared by build trees for the slow textures, "
                        "kept per version of this script")
    args = parser.parse_args(argv)
    os.makedirs(args.output_dir, exist_ok=True)
    for name, make in JSON_RESOURCES.items():
        write_if_changed(os.path.join(args.output_dir, name), render_json(make()))
    key = _script_key()
    for name, make in BINARY_PLACEHOLDERS.items():
        path = os.path.join(args.output_dir, name)
        if name in SLOW_RESOURCES:
            stamp = path + ".key"
            try:
                with open(stamp, encoding="ascii") as existing:
                    if existing.read() == key and os.path.exists(path):
                        continue
            except OSError:
                pass
            write_if_changed(path, _slow_resource(name, make, key, args.cache))
            write_if_changed(stamp, key.encode("ascii"))
            continue
        write_if_changed(path, make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
