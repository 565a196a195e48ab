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
#   juce_gui_basics-idle-vblank.patch: every window's peer ticks at the display's refresh rate (100
#   Hz where the display names none) to flush deferred repaints, whether or not anything waits:
#   an idle editor woke the host's message thread a hundred times a second for nothing. A window
#   with nothing to paint and no vertical-blank listener ticks at 10 Hz; a repaint restores the
#   full rate at once.
find_program(QEL_PATCH patch REQUIRED)
set(QEL_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce-patched")

function(qel_patch_juce_module module)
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
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${QEL_PATCHED_JUCE_DIR}")
        foreach(patch IN LISTS patches)
            execute_process(COMMAND "${QEL_PATCH}" -p1 --forward --quiet -d "${QEL_PATCHED_JUCE_DIR}" -i "${patch}"
                RESULT_VARIABLE failed)
            if(failed)
                file(REMOVE_RECURSE "${copy}")
                message(FATAL_ERROR "${patch} does not apply to ${JUCE_MODULES_DIR}/${module}")
            endif()
        endforeach()
        file(WRITE "${stamp}" "${fingerprint}")
    endif()
    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${copy}/")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

qel_patch_juce_module(juce_core)
qel_patch_juce_module(juce_gui_basics)
