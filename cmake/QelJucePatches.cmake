# JUCE 7.0.5 as Debian installs it, mended where it is unsafe with outside bytes or wastes an idle
# host's time. Each patch in cmake/juce-patches/ is named after the module it changes
# (<module>-<what>.patch, paths relative to JUCE's modules folder, applied with `patch -p1`) and
# is described below: what it mends and why.
# The module is copied into the build tree and patched when its patches change; the copy's
# sources then replace the installed ones in the module's target, for every target that uses it.
# The patches change sources only, so every other file keeps including the installed headers.
#
#   juce_core-directory-names.patch: the directory iterator makes a String of every name it
#   reads, sized by decoding and copied raw: a name holding an overlong UTF-8 form (C0 80) wrote
#   past the string in any folder the file browser listed. Names that are not well-formed UTF-8
#   are not listed.
#   juce_core-json-numbers.patch: the JSON parser multiplied an integer of more than 18 digits past
#   the range of a 64-bit integer (undefined behaviour; in practice a wrapped, wrong value). Such a
#   number is read as a double, as one with a fraction or an exponent is.
#   juce_core-utf8-strings.patch: a String made from UTF-8 (a zero-terminated text, a text with an
#   end or a length, a std::string, a text appended) was sized by decoding and copied raw: an
#   overlong zero (C0 80) or a lone continuation byte wrote past it, and every other malformed byte
#   stayed in the string, where JUCE's character walks disagree about it. Names reach it from
#   everywhere (the working directory, HOME, TMPDIR, QEL_TEMP_RUN, files, arguments): each maximal
#   malformed part becomes U+FFFD, so every String holds well-formed UTF-8.
#   juce_events-nested-dispatch.patch: the Linux event loop dispatches the ready file descriptors in
#   batches and tells its caller whether a batch dispatched anything from a list that every nested
#   dispatch reused. A message that ran a modal loop (a progress box, a question) left that list as
#   the loop's last look found it, usually empty; when a later message of the same batch quit (a
#   close taken as the box went), the batch counted as empty and the outermost loop went back to
#   waiting without looking at the quit. A quit stops every post, timers included, so only input
#   woke it again: the closed application stayed on the screen. Each dispatch keeps its own list.
#   juce_gui_basics-gl-expose.patch: an OpenGL context draws into a window of its own inside its
#   peer's, which no peer owns; JUCE dropped that window's expose events. Where a closed window
#   (an alert, another application's window) uncovered only the display, its picture stayed there
#   until something else asked for a frame. Such an expose now calls the peer's repaint listeners,
#   as the peer's own expose does: its OpenGL contexts draw, and a display that draws only when
#   what it shows changed hears that the screen lost its picture.
#   juce_gui_basics-idle-vblank.patch: every window's peer ticks at the display's refresh rate (100
#   Hz where the display names none) to flush deferred repaints, whether or not anything waits:
#   an idle editor woke the host's message thread a hundred times a second for nothing. A window
#   with nothing to paint and no vertical-blank listener ticks at 10 Hz; a repaint restores the
#   full rate at once.
#   juce_gui_basics-menu-release.patch: an open menu picked the entry under the pointer when it
#   saw the button released more than 250 ms (of handling time) after it opened, and asked the X
#   server whether the button was down. On a message thread held up after a list opened (a frame
#   painting a long list over the display), the release of the click that opened it, read late,
#   picked an entry; and a press and release read together (a click while the editor was busy, or
#   sent at once) lost the click, since the server already said "released" while the press was
#   handled. The menu now goes by the events' own order and times: a press on the open menu and
#   its release pick whenever they are handled; the press that opened it picks only at the end of
#   a drag onto an entry; the server is not asked.
#   juce_gui_basics-queued-events.patch: the X connection's events are handled when its socket
#   wakes the event loop. A reply read on another thread (the OpenGL render thread's swap) reads
#   the events that came before it into Xlib's queue, and the socket stays quiet: they waited for
#   the next event, an expose among them (a closed window stayed painted over the display until the
#   pointer moved). Each window's vertical-blank tick (10 Hz at least) now dispatches what waits in
#   the queue, from a message of its own.
#   juce_audio_plugin_client-vst3-thread-flags.patch: on Linux the VST3 wrapper serves the
#   plug-in's messages on a thread of its own until the host attaches its run loop (an editor
#   opened), and read there two plain fields of its own that the host's thread writes: the flag it
#   raises while the host restores a state (read by every parameter change the plug-in reports
#   from its message thread) and the program parameter's value (read when the plug-in reports its
#   program changed). The flag is atomic, and the program parameter keeps an atomic copy of its
#   value for that reader.
#   juce_opengl-frame-counts.patch: an OpenGL context draws when asked and says nowhere whether
#   what it was asked for is on the window yet. Each context counts the requests made (a repaint
#   of its component or of the context) and, once a frame is swapped to the window, how many of
#   them that frame's picture holds (juce_getOpenGLFrameCounts). The display owes the screen a
#   frame after a window closed over it until one asked for since is shown, and the tests that
#   read the X screen wait until every request made before the state they check is on it.
find_program(QEL_PATCH patch REQUIRED)
set(QEL_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce-patched")

# qel_patch_juce_module(module [LINKED] [TARGETS target...]): TARGETS, the targets whose sources
# are the module's (the module's own target by default; the plug-in client has one per wrapper).
# LINKED, for a module whose sources also include its headers by their installed path (the plug-in
# client): the copy holds the files the patches change, and a link to the installed file for every
# other one, so that a header reached by both paths is one file to the compiler.
function(qel_patch_juce_module module)
    cmake_parse_arguments(PARSE_ARGV 1 arg "LINKED" "" "TARGETS")
    # CONFIGURE_DEPENDS: a patch added or removed reconfigures the tree as a changed one does.
    file(GLOB patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/juce-patches/${module}-*.patch")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})
    set(copy "${QEL_PATCHED_JUCE_DIR}/${module}")
    set(fingerprint "${JUCE_MODULES_DIR}")
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" hash)
        string(APPEND fingerprint ";${hash}")
    endforeach()
    set(stamp "${QEL_PATCHED_JUCE_DIR}/${module}.stamp")
    set(previous "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
    endif()
    if(NOT previous STREQUAL fingerprint OR NOT EXISTS "${copy}")
        file(REMOVE_RECURSE "${copy}")
        if(arg_LINKED)
            set(changed)
            foreach(patch IN LISTS patches)
                file(STRINGS "${patch}" lines REGEX "^\\+\\+\\+ ")
                foreach(line IN LISTS lines)
                    string(REGEX REPLACE "^\\+\\+\\+ [^/]*/${module}/([^\t]*).*$" "\\1" path "${line}")
                    list(APPEND changed "${path}")
                endforeach()
            endforeach()
            file(GLOB_RECURSE files RELATIVE "${JUCE_MODULES_DIR}/${module}" "${JUCE_MODULES_DIR}/${module}/*")
            foreach(file IN LISTS files)
                get_filename_component(folder "${copy}/${file}" DIRECTORY)
                file(MAKE_DIRECTORY "${folder}")
                if(file IN_LIST changed)
                    file(COPY "${JUCE_MODULES_DIR}/${module}/${file}" DESTINATION "${folder}")
                else()
                    file(CREATE_LINK "${JUCE_MODULES_DIR}/${module}/${file}" "${copy}/${file}" SYMBOLIC)
                endif()
            endforeach()
        else()
            file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${QEL_PATCHED_JUCE_DIR}")
        endif()
        foreach(patch IN LISTS patches)
            execute_process(COMMAND "${QEL_PATCH}" -p1 --forward --quiet -d "${QEL_PATCHED_JUCE_DIR}" -i "${patch}"
                RESULT_VARIABLE failed)
            if(failed)
                file(REMOVE_RECURSE "${copy}")
                message(FATAL_ERROR "${patch} does not apply to ${JUCE_MODULES_DIR}/${module}")
            endif()
        endforeach()
        # file(COPY) keeps the installed files' times, older than the objects an earlier copy
        # built: a file a patch no longer changes would go back to its old time, and its object
        # would not be built again. The new copy is newer than anything built from the old one.
        file(GLOB_RECURSE copied "${copy}/*")
        file(TOUCH_NOCREATE ${copied})
        file(WRITE "${stamp}" "${fingerprint}")
    endif()
    set(targets ${arg_TARGETS})
    if(NOT targets)
        set(targets ${module})
    endif()
    foreach(target IN LISTS targets)
        get_target_property(sources ${target} INTERFACE_SOURCES)
        list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${copy}/")
        set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
    endforeach()
endfunction()

qel_patch_juce_module(juce_core)
qel_patch_juce_module(juce_events)
qel_patch_juce_module(juce_gui_basics)
qel_patch_juce_module(juce_opengl)
set(qel_plugin_client_targets)
foreach(kind IN ITEMS VST3 Standalone AU AUv3 AAX VST LV2 Unity)
    if(TARGET juce_audio_plugin_client_${kind})
        list(APPEND qel_plugin_client_targets juce_audio_plugin_client_${kind})
    endif()
endforeach()
qel_patch_juce_module(juce_audio_plugin_client LINKED TARGETS ${qel_plugin_client_targets})
