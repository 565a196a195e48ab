# Precompiled headers for every target that compiles against the product.
#
# Parsing JUCE's module headers costs most of the time of a typical source file of ours (several
# seconds each, in every build tree), so each tree compiles them once into a precompiled header
# that all those targets reuse. GCC accepts a precompiled header only when position-independence
# and the macros defined on the command line match. So there is one header per tree, compiled as
# for a library (-fPIC) with the test framework's options, and every target that reuses it takes
# both: executables compile as position-independent code instead of position-independent
# executable code (the same machine code but for calls into libraries, which only the linker
# tells apart), and the product's libraries see the test framework's headers, from which they
# use and emit nothing. Two headers, one for libraries and one for executables, cost a second
# compile of JUCE's headers in every tree.
#
# Only headers from outside this repository are precompiled: editing one of ours never rebuilds
# the precompiled header, and ccache keeps hitting (see the sloppiness set in the top-level
# CMakeLists.txt).
option(QEL_PRECOMPILED_HEADERS "Precompile the JUCE, GoogleTest and standard headers once per tree" ON)

set(QEL_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <complex> <condition_variable> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <functional> <future> <limits> <map> <memory> <mutex> <numbers>
    <numeric> <optional> <random> <set> <shared_mutex> <sstream> <stdexcept> <string> <thread>
    <utility> <vector>
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_gui_extra/juce_gui_extra.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_opengl/juce_opengl.h>)

# The test framework's compile options, for the header and all its users.
set(qel_pch_options)
set(qel_pch_test_headers)
if(QEL_BUILD_TESTS)
    find_package(GTest REQUIRED)
    list(APPEND qel_pch_options
        $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>
        $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_DEFINITIONS>)
    list(APPEND qel_pch_test_headers <gtest/gtest.h> <gmock/gmock.h>)
endif()

# Creates the owner on first use, from the directory of the first target that asks.
function(qel_pch_create_owner)
    if(TARGET qel_pch)
        return()
    endif()
    set(stub "${PROJECT_BINARY_DIR}/qel_pch_stub.cpp")
    if(NOT EXISTS "${stub}")
        file(WRITE "${stub}" "// The precompiled header's owner compiles nothing of its own.\n")
    endif()
    add_library(qel_pch OBJECT EXCLUDE_FROM_ALL "${stub}")
    target_include_directories(qel_pch PRIVATE $<TARGET_PROPERTY:QELPrismeter,INCLUDE_DIRECTORIES>)
    target_compile_definitions(qel_pch PRIVATE $<TARGET_PROPERTY:QELPrismeter,COMPILE_DEFINITIONS>)
    target_compile_options(qel_pch PRIVATE $<TARGET_PROPERTY:QELPrismeter,COMPILE_OPTIONS> ${qel_pch_options})
    target_link_libraries(qel_pch PRIVATE qel_warnings)
    add_dependencies(qel_pch QELBinaryData)
    set_target_properties(qel_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(qel_pch PRIVATE ${QEL_PCH_HEADERS} ${qel_pch_test_headers})
endfunction()

# Lets ${target} (a library or an executable compiling against the product) reuse its tree's
# precompiled header.
function(qel_use_precompiled_headers target)
    if(NOT QEL_PRECOMPILED_HEADERS)
        return()
    endif()
    qel_pch_create_owner()
    target_compile_options(${target} PRIVATE ${qel_pch_options})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        # After the -fPIE that CMake gives executables: the later of the two holds.
        target_compile_options(${target} PRIVATE -fPIC)
    endif()
    target_precompile_headers(${target} REUSE_FROM qel_pch)
endfunction()
