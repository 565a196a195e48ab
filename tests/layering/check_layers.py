#!/usr/bin/env python3
"""Checks which folders of modules/ may include which.

Every folder under modules/qel_common and modules/qel_loudness belongs to one layer of the
table below; a layer names the layers and the JUCE modules its files may include. Each
`#include "qel_.../..."` and `#include <juce_.../...>` line of every .h and .cpp file is held
against the table: an include of a layer that is not listed, an include of a JUCE module that
is not listed, or a folder that no layer claims fails the check, naming the file, the line and
the rule. Adding an edge means changing this table in the same commit, where a reviewer sees it.

    check_layers.py MODULES_DIR     check the tree, exit 1 on a violation
    check_layers.py --self-test     check the checker against a made-up tree
"""

import os
import re
import sys
import tempfile

# JUCE modules by what they bring in.
JUCE_CORE = {"juce_core", "juce_events", "juce_data_structures", "juce_audio_basics", "juce_audio_formats", "juce_dsp"}
JUCE_HOST = {"juce_audio_processors", "juce_audio_utils", "juce_audio_devices", "juce_audio_plugin_client"}
JUCE_GUI = {"juce_graphics", "juce_gui_basics", "juce_gui_extra"}
JUCE_GL = {"juce_opengl"}

# Layer -> (folders, layers it may include besides itself, JUCE modules it may include).
# GUI-free core: measurement, engine and stores run on the audio thread, the message thread and
# workers without any component, window or graphics code, so they build and test headless.
LAYERS = {
    "framework-core": (
        ["qel_common/base", "qel_common/cli", "qel_common/dsp", "qel_common/fft", "qel_common/params",
         "qel_common/state", "qel_common/sqlite", "qel_common/resources", "qel_common/audio",
         "qel_common/settings", "qel_common/update"],
        [], JUCE_CORE),
    "framework-host": (["qel_common/processor"], ["framework-core"], JUCE_CORE | {"juce_audio_processors"}),
    # Look and feel, widgets, the UI scale's widgets [message thread]; texture slots use a GL context.
    "kit": (["qel_common/kit", "qel_common/image"], ["framework-core", "framework-host"], JUCE_CORE | JUCE_GUI | JUCE_GL
            | {"juce_audio_processors"}),
    "framework-harness": (["qel_common/tests"], ["framework-core", "framework-host", "kit"],
                          JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    # The capture tool's window, automation, offline rendering and encoder pipes [message thread].
    "framework-capture": (["qel_common/capture"], ["framework-core", "framework-host", "kit"],
                          JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    "framework-standalone": (["qel_common/standalone"], ["framework-core", "framework-host", "kit", "framework-harness"],
                             JUCE_CORE | JUCE_HOST | JUCE_GUI),
    "product-core": (
        ["qel_loudness/params", "qel_loudness/meter", "qel_loudness/contour", "qel_loudness/spectrum",
         "qel_loudness/engine", "qel_loudness/eq", "qel_loudness/stats", "qel_loudness/timeline",
         "qel_loudness/snapshots", "qel_loudness/settings", "qel_loudness/presets", "qel_loudness/filecheck"],
        ["framework-core"], JUCE_CORE),
    # The host-facing processor, its state and the file player [message thread, audio thread].
    "product-host": (["qel_loudness/processor", "qel_loudness/state", "qel_loudness/audiofile"],
                     ["framework-core", "framework-host", "product-core"], JUCE_CORE | {"juce_audio_processors"}),
    # The OpenGL display [render thread, message thread]: reads the engine through its entry points.
    "visualization": (["qel_loudness/visualization"], ["framework-core", "kit", "product-core"],
                      JUCE_CORE | JUCE_GUI | JUCE_GL),
    # Meter components of the optional features (guard meter, chip strips, equaliser curve)
    # [message thread]: widgets that read and write parameters, host ranges from the bridge.
    "feature-meters": (["qel_loudness/featuremeters"],
                       ["framework-core", "framework-host", "kit", "product-core", "product-host", "visualization"],
                       JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    # Page and row builders [message thread]: widgets bound to parameters, no measurement logic.
    "pages": (["qel_loudness/pages"], ["framework-core", "framework-host", "kit", "product-core", "product-host"],
              JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    # The editor shell and its windows [message thread].
    "editor": (["qel_loudness/editor"],
               ["framework-core", "framework-host", "kit", "framework-harness", "product-core", "product-host",
                "visualization", "pages", "product-harness", "feature-meters"],
               JUCE_CORE | JUCE_GUI | JUCE_GL | {"juce_audio_processors", "juce_audio_utils"}),
    # The product's built-in test cases and their fixture.
    "product-harness": (["qel_loudness/tests"],
                        ["framework-core", "framework-host", "framework-harness", "product-core", "product-host"],
                        JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    # The product's capture run: its processor, the editor in the capture window, the frames.
    "product-capture": (["qel_loudness/capture"],
                        ["framework-core", "framework-host", "kit", "framework-capture", "product-core",
                         "product-host", "visualization", "pages", "editor"],
                        JUCE_CORE | JUCE_GUI | JUCE_GL | {"juce_audio_processors"}),
    "product-standalone": (["qel_loudness/standalone"],
                           ["framework-core", "framework-host", "kit", "framework-harness", "framework-standalone",
                            "product-core", "product-host", "product-harness", "editor", "framework-capture",
                            "product-capture"],
                           JUCE_CORE | JUCE_HOST | JUCE_GUI),
}

# Single edges that break a layer on purpose, file by file, with the reason.
EXCEPTIONS = {
    # createEditor builds the editor: the one place the processor knows it (JUCE's pattern).
    ("qel_loudness/processor/LoudnessAudioProcessor.cpp", "qel_loudness/editor/LoudnessAudioProcessorEditor.h"),
    # The table-teardown case builds a page tab with its update table: the editor's table code is
    # what it checks.
    ("qel_loudness/tests/LoudnessTestTableTeardown.cpp", "qel_loudness/pages/LoudnessGuiTab.h"),
}

# Headers of a GUI layer that include no GUI code and that any layer may include.
GUI_FREE_HEADERS = {
    # The engine owns a look-and-feel manager and forwards its theme parameters through it.
    "qel_common/kit/PluginLookAndFeelLink.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((qel_common|qel_loudness)/[^">]+|juce_[a-z_]+/[^">]+)[">]')


def folder_of(path):
    """'qel_loudness/engine/Loudness.h' -> 'qel_loudness/engine'."""
    return path.rsplit("/", 1)[0]


def layer_table():
    by_folder = {}
    for layer, (folders, _, _) in LAYERS.items():
        for folder in folders:
            by_folder[folder] = layer
    return by_folder


def check(modules_dir):
    """Returns the violations as lines 'file:line: message'."""
    by_folder = layer_table()
    problems = []
    for root, _, files in os.walk(modules_dir):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, modules_dir).replace(os.sep, "/")
            folder = folder_of(relative)
            layer = by_folder.get(folder)
            if layer is None:
                problems.append(f"{relative}:1: folder {folder} has no layer in tests/layering/check_layers.py")
                continue
            _, may_include, juce_modules = LAYERS[layer]
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if target.startswith("juce_"):
                        module = target.split("/", 1)[0]
                        if module not in juce_modules:
                            problems.append(f"{relative}:{number}: {layer} ({folder}) may not include {module}")
                        continue
                    target_folder = folder_of(target)
                    target_layer = by_folder.get(target_folder)
                    if target_layer is None:
                        problems.append(f"{relative}:{number}: {target} is in no layer")
                    elif target_layer != layer and target_layer not in may_include \
                            and (relative, target) not in EXCEPTIONS and target not in GUI_FREE_HEADERS:
                        problems.append(f"{relative}:{number}: {layer} ({folder}) may not include {target_layer} "
                                        f"({target})")
    return problems


def self_test():
    """The checker catches each kind of violation and passes a clean tree."""
    cases = [
        ("qel_loudness/engine/A.h", '#include "qel_loudness/engine/B.h"\n#include <juce_core/juce_core.h>\n', 0),
        ("qel_loudness/engine/A.cpp", "#include <juce_gui_basics/juce_gui_basics.h>\n", 1),
        ("qel_loudness/meter/A.cpp", '#include "qel_loudness/editor/Editor.h"\n', 1),
        ("qel_common/params/A.h", '#include "qel_loudness/engine/Loudness.h"\n', 1),
        ("qel_loudness/newfolder/A.h", "", 1),
        ("qel_loudness/editor/A.cpp", '#include "qel_loudness/engine/Loudness.h"\n#include <juce_opengl/juce_opengl.h>\n', 0),
        ("qel_loudness/visualization/A.cpp", '#include "qel_loudness/processor/LoudnessAudioProcessor.h"\n', 1),
        ("qel_loudness/processor/LoudnessAudioProcessor.cpp", '#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"\n', 0),
        ("qel_loudness/state/A.cpp", '#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"\n', 1),
        ("qel_loudness/engine/A.h", '#include "qel_common/kit/PluginLookAndFeelLink.h"\n', 0),
        ("qel_loudness/engine/A.cpp", '#include "qel_common/kit/PluginLookAndFeel.h"\n', 1),
        ("qel_loudness/spectrum/A.h", '// #include <juce_graphics/juce_graphics.h> is text, not an include\n', 0),
    ]
    failures = 0
    for path, text, expected in cases:
        with tempfile.TemporaryDirectory() as tree:
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
            found = check(tree)
            if len(found) != expected:
                failures += 1
                print(f"self-test: {path}: expected {expected} violation(s), got {found}")
    print("self-test:", "failed" if failures else "passed")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1])
    for problem in problems:
        print(problem)
    print(f"layering: {len(problems)} violation(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
