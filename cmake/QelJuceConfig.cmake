# Every JUCE_* switch of the product lives here, in one INTERFACE target that the plug-in's
# shared code links publicly, so the VST3, the standalone app, the tests and the tools all
# compile against the same configuration.
add_library(qel_juce_config INTERFACE)
target_compile_definitions(qel_juce_config INTERFACE
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_JACK=0
    JUCE_ALSA=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_link_libraries(qel_juce_config INTERFACE PkgConfig::QEL_CODECS PkgConfig::QEL_DECODERS PkgConfig::QEL_EXPAT)

# Our own code compiles with JUCE's recommended warnings and -Wall -Wextra, as errors, so a new
# warning fails the build that brings it. JUCE's module sources keep JUCE's own settings: a target
# that compiles them beside sources of ours (the plug-in's shared code and wrappers, the host tool)
# takes the options on its own sources only (qel_warnings_on_sources), the others link qel_warnings.
get_target_property(qel_juce_warning_options juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
set(QEL_WARNING_OPTIONS ${qel_juce_warning_options} -Wall -Wextra -Werror)
# The sanitizers' instrumentation changes what GCC's flow analysis sees and brings false bounds and
# initialisation warnings of its own (GCC's manual advises against -Werror with sanitizers; GCC 12
# under ThreadSanitizer flags libstdc++'s own string concatenation). In those trees these few stay
# warnings, shown but not fatal; the normal tree keeps them as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND (QEL_SANITIZE_ADDRESS OR QEL_SANITIZE_THREAD))
    list(APPEND QEL_WARNING_OPTIONS -Wno-error=array-bounds -Wno-error=maybe-uninitialized
        -Wno-error=stringop-overflow -Wno-error=stringop-overread)
endif()
# ThreadSanitizer cannot model a standalone fence; GCC says so at every one it inlines, Boost.Asio's
# fenced blocks in the test queue among them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QEL_SANITIZE_THREAD)
    list(APPEND QEL_WARNING_OPTIONS -Wno-error=tsan)
endif()
# Under clang (the libFuzzer tree) JUCE's set adds -Wshadow-field: a member or parameter named like
# one of a base class. The interface block hands its pointers down by inheritance to classes that
# keep their own engine, processor and file under those same names, and our float WAV writer names
# its constructor's parameters after the fields of JUCE's writer, as JUCE's own writers do. GCC has
# no such warning; clang's other warnings in JUCE's set hold in that tree as errors.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND QEL_WARNING_OPTIONS -Wno-shadow-field)
endif()
add_library(qel_warnings INTERFACE)
target_compile_options(qel_warnings INTERFACE ${QEL_WARNING_OPTIONS})

# qel_warnings_on_sources(<sources...>): the warning options on these sources of the calling
# directory, after any options they have.
function(qel_warnings_on_sources)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${QEL_WARNING_OPTIONS})
endfunction()
