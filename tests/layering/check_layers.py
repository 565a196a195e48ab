#!/usr/bin/env python3
"""Checks which folders of modules/ may include which.

Every folder under modules/qel_common and modules/qel_loudness belongs to one layer of the
table below; a layer names the layers and the JUCE modules its files may include. Each
`#include "qel_.../..."` and `#include <juce_.../...>` line of every .h and .cpp file is held
against the table: an include of a layer that is not listed, an include of a JUCE module that
is not listed, or a folder that no layer claims fails the check, naming the file, the line and
the rule. A face (FACES) is a header any layer may include, held to including nothing of ours.
Adding an edge means changing this table in the same commit, where a reviewer sees it.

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

# The core's layers from the bottom; layers above the core may include all of them.
PRODUCT_CORE_BELOW_CONTOURS = ["product-params", "product-measuring", "product-stores", "product-engine"]
PRODUCT_CORE = PRODUCT_CORE_BELOW_CONTOURS + ["product-contours"]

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
    # The product core, bottom to top. The parameter model: the tables, the store, the choice texts
    # and the lengths in time the parameters give; every other part of the product reads it.
    "product-params": (["qel_loudness/params"], ["framework-core"], JUCE_CORE),
    # Measuring below the engine: meters, contours, the spectrum history, statistics, the timeline
    # and the file check. They take parameters and results as plain values (a parameter store, a
    # timeline); none of them includes the engine. The histograms derive from the interface block
    # whose first pointer is the engine, by design: kept, through the face below. The members that
    # take an engine (LoudnessTimeline::copyFromEngine, LoudnessReferenceDistribution::build and
    # ::loadFromFile) are declared with a forward declaration and defined with the engine, in
    # engine/.
    "product-measuring": (
        ["qel_loudness/meter", "qel_loudness/contour", "qel_loudness/spectrum", "qel_loudness/stats",
         "qel_loudness/timeline", "qel_loudness/filecheck"],
        ["framework-core", "product-params"], JUCE_CORE),
    # The engine's stores: the global settings, the channel arrangements and the snapshots. The
    # settings and arrangement classes are bases of the engine by design (Loudness derives from
    # them): kept. They sit below it and reach the engine that owns them through LoudnessStoreOwner, which the engine implements; the global
    # settings derive from the interface block, through its face.
    "product-stores": (["qel_loudness/settings", "qel_loudness/snapshots"],
                       ["framework-core", "product-params", "product-measuring"], JUCE_CORE),
    # The engine: block path, preparation, parameter reactions, analysis and optimiser, listeners
    # and the interface registry; and the preset code (the preset and theme catalogues, a base of the
    # engine by design, storage, recall, range presets), which acts on a whole engine.
    "product-engine": (["qel_loudness/engine", "qel_loudness/presets"],
                       ["framework-core", "product-params", "product-measuring", "product-stores"],
                       JUCE_CORE),
    # The contour processors of the switched-off features (equaliser, FIR contour, ramps): built on
    # the interface block, they read the engine's parameters and block key, so they sit above the
    # engine; the engine never includes them.
    "product-contours": (["qel_loudness/eq"], ["framework-core"] + PRODUCT_CORE_BELOW_CONTOURS, JUCE_CORE),
    # The host-facing processor, its state and the file player [message thread, audio thread].
    "product-host": (["qel_loudness/processor", "qel_loudness/state", "qel_loudness/audiofile"],
                     ["framework-core", "framework-host", *PRODUCT_CORE], JUCE_CORE | {"juce_audio_processors"}),
    # The OpenGL display [render thread, message thread]: reads the engine through its entry points.
    "visualization": (["qel_loudness/visualization"], ["framework-core", "kit", *PRODUCT_CORE],
                      JUCE_CORE | JUCE_GUI | JUCE_GL),
    # Meter components of the optional features (guard meter, chip strips, equaliser curve)
    # [message thread]: widgets that read and write parameters, host ranges from the bridge.
    "feature-meters": (["qel_loudness/featuremeters"],
                       ["framework-core", "framework-host", "kit", *PRODUCT_CORE, "product-host", "visualization"],
                       JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    # Page and row builders [message thread]: widgets bound to parameters, no measurement logic.
    "pages": (["qel_loudness/pages"], ["framework-core", "framework-host", "kit", *PRODUCT_CORE, "product-host"],
              JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    # The editor shell and its windows [message thread].
    "editor": (["qel_loudness/editor"],
               ["framework-core", "framework-host", "kit", "framework-harness", *PRODUCT_CORE, "product-host",
                "visualization", "pages", "product-harness", "feature-meters"],
               JUCE_CORE | JUCE_GUI | JUCE_GL | {"juce_audio_processors", "juce_audio_utils"}),
    # The product's built-in test cases and their fixture.
    "product-harness": (["qel_loudness/tests"],
                        ["framework-core", "framework-host", "framework-harness", *PRODUCT_CORE, "product-host"],
                        JUCE_CORE | JUCE_GUI | {"juce_audio_processors"}),
    # The product's capture run: its processor, the editor in the capture window, the frames.
    "product-capture": (["qel_loudness/capture"],
                        ["framework-core", "framework-host", "kit", "framework-capture", *PRODUCT_CORE,
                         "product-host", "visualization", "pages", "editor"],
                        JUCE_CORE | JUCE_GUI | JUCE_GL | {"juce_audio_processors"}),
    "product-standalone": (["qel_loudness/standalone"],
                           ["framework-core", "framework-host", "kit", "framework-harness", "framework-standalone",
                            *PRODUCT_CORE, "product-host", "product-harness", "editor", "framework-capture",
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

# Faces: headers of a higher layer that any layer may include. A face names what it stands for by
# forward declarations and includes none of our headers and no JUCE module beyond the GUI-free
# ones (the check holds it to that), so including it closes no circle.
FACES = {
    # The engine owns a look-and-feel manager and forwards its theme parameters through it.
    "qel_common/kit/PluginLookAndFeelLink.h",
    # The interface block: plain pointers to the engine, the processor and the editor's parts; the
    # base of the histograms (measuring), of the global settings (stores) and of the contour
    # processors.
    "qel_loudness/engine/LoudnessInterfaces.h",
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
                    if relative in FACES and (not target.startswith("juce_")
                                              or target.split("/", 1)[0] not in JUCE_CORE):
                        problems.append(f"{relative}:{number}: the face {relative} may include none of our "
                                        f"headers and no JUCE module with GUI or host code ({target})")
                        continue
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
                            and (relative, target) not in EXCEPTIONS and target not in FACES:
                        problems.append(f"{relative}:{number}: {layer} ({folder}) may not include {target_layer} "
                                        f"({target})")
    return problems


def self_test():
    """The checker catches each kind of violation and passes a clean tree."""
    engine = '#include "qel_loudness/engine/Loudness.h"\n'
    cases = [
        # (file, text, violations expected, why)
        ("qel_loudness/engine/A.h", '#include "qel_loudness/engine/B.h"\n#include <juce_core/juce_core.h>\n', 0,
         "own layer and a GUI-free JUCE module"),
        ("qel_loudness/engine/A.cpp", "#include <juce_gui_basics/juce_gui_basics.h>\n", 1, "GUI module in the core"),
        ("qel_loudness/meter/A.cpp", '#include "qel_loudness/editor/Editor.h"\n', 1, "core includes the editor"),
        ("qel_common/params/A.h", engine, 1, "framework includes the product"),
        ("qel_loudness/newfolder/A.h", "", 1, "folder without a layer"),
        ("qel_loudness/editor/A.cpp", engine + "#include <juce_opengl/juce_opengl.h>\n", 0, "editor reads the engine"),
        ("qel_loudness/visualization/A.cpp", '#include "qel_loudness/processor/LoudnessAudioProcessor.h"\n', 1,
         "display includes the processor"),
        ("qel_loudness/processor/LoudnessAudioProcessor.cpp",
         '#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"\n', 0, "listed exception"),
        ("qel_loudness/state/A.cpp", '#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"\n', 1,
         "the exception holds for its one file only"),
        ("qel_loudness/engine/A.h", '#include "qel_common/kit/PluginLookAndFeelLink.h"\n', 0, "a face of the kit"),
        ("qel_loudness/engine/A.cpp", '#include "qel_common/kit/PluginLookAndFeel.h"\n', 1, "the kit beside its face"),
        ("qel_loudness/spectrum/A.h", '// #include <juce_graphics/juce_graphics.h> is text, not an include\n', 0,
         "a comment"),
        # The core's layers: an include back up into the engine fails, downwards passes.
        ("qel_loudness/stats/A.cpp", engine, 1, "measuring includes the engine"),
        ("qel_loudness/timeline/A.cpp", '#include "qel_loudness/engine/LoudnessOptimizationState.h"\n', 1,
         "measuring includes an engine header other than its face"),
        ("qel_loudness/params/A.h", '#include "qel_loudness/stats/LoudnessHistograms.h"\n', 1,
         "the parameter model includes measuring"),
        ("qel_loudness/stats/A.h", '#include "qel_loudness/settings/LoudnessGlobals.h"\n', 1,
         "measuring includes a store"),
        ("qel_loudness/settings/A.cpp", engine, 1, "a store includes the engine"),
        ("qel_loudness/snapshots/A.cpp", '#include "qel_loudness/presets/LoudnessRangePresets.h"\n', 1,
         "a store includes the preset operations"),
        ("qel_loudness/settings/A.h",
         '#include "qel_loudness/stats/B.h"\n#include "qel_loudness/engine/LoudnessInterfaces.h"\n', 0,
         "a store includes measuring and the engine's face"),
        ("qel_loudness/presets/A.cpp", engine + '#include "qel_loudness/settings/LoudnessGlobals.h"\n', 0,
         "the preset operations read the engine and its stores"),
        ("qel_loudness/engine/A.cpp", '#include "qel_loudness/eq/LoudnessEQ.h"\n', 1,
         "the engine includes the contour processors"),
        ("qel_loudness/engine/A.cpp", '#include "qel_loudness/settings/A.h"\n#include "qel_loudness/timeline/B.h"\n',
         0, "the engine includes its stores and measuring"),
        ("qel_loudness/eq/A.cpp", engine, 0, "the contour processors read the engine"),
        ("qel_loudness/stats/A.h", '#include "qel_loudness/engine/LoudnessInterfaces.h"\n', 0,
         "measuring includes the engine's face"),
        ("qel_loudness/engine/LoudnessInterfaces.h", engine, 1, "a face includes one of our headers"),
        ("qel_loudness/engine/LoudnessInterfaces.h", "#include <juce_gui_basics/juce_gui_basics.h>\n", 1,
         "a face includes a GUI module"),
    ]
    failures = 0
    for path, text, expected, why in cases:
        with tempfile.TemporaryDirectory() as tree:
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
            found = check(tree)
            if len(found) != expected:
                failures += 1
                print(f"self-test: {path} ({why}): expected {expected} violation(s), got {found}")
    with tempfile.TemporaryDirectory() as tree:
        stale = stale_entries(tree)
        if any(not any(face in line for line in stale) for face in FACES):
            failures += 1
            print(f"self-test: an empty tree: expected every face as missing, got {stale}")
    print("self-test:", "failed" if failures else "passed")
    return 1 if failures else 0


def stale_entries(modules_dir):
    """Faces and exceptions that name a file the tree no longer has."""
    named = set(FACES) | {source for source, _ in EXCEPTIONS} | {target for _, target in EXCEPTIONS}
    return [f"tests/layering/check_layers.py: {path} is named in the table but missing"
            for path in sorted(named) if not os.path.isfile(os.path.join(modules_dir, path))]


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1]) + stale_entries(argv[1])
    for problem in problems:
        print(problem)
    print(f"layering: {len(problems)} violation(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
