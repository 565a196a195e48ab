# Unity batches for our own sources and the tests.
#
# Every compile unit pays a fixed cost for the precompiled header and the headers of ours it
# includes, whatever it compiles, again in every build tree (normal, AddressSanitizer,
# ThreadSanitizer): with clang 2 to 3 s of CPU, with GCC 6 to 7 s (its header is some 400 MB of page
# faults). So the sources of a module or a test folder compile in batches: one generated file per
# batch includes several sources.
#
# CMake's own UNITY_BUILD writes absolute paths into the batch files, which gives every clone its
# own ccache entries. These batches name their sources relative to an include directory the
# target already has (modules/ or tests/), so clones and worktrees keep sharing cached objects.
# Batches of 16 sources pay that load about half as often as batches of 8 (every test folder is one
# batch); a batch recompiles whole when one of its sources changes, so they stay no larger.
option(QEL_UNITY_BUILD "Compile our own sources and the tests in batches" ON)
set(QEL_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")

# Adds ${ARGN} (sources under ${root}) to ${target}: in batches of QEL_UNITY_BATCH_SIZE, except
# those named by the SKIP_UNITY_BUILD_INCLUSION source property (set in the target's directory),
# which compile on their own. Headers among the sources are listed only.
function(qel_add_unity_sources target root)
    set(cpp_sources)
    foreach(source IN LISTS ARGN)
        get_source_file_property(skip "${source}" SKIP_UNITY_BUILD_INCLUSION)
        if(NOT QEL_UNITY_BUILD OR skip OR NOT source MATCHES "\\.cpp$")
            target_sources(${target} PRIVATE "${source}")
        else()
            list(APPEND cpp_sources "${source}")
        endif()
    endforeach()
    if(NOT cpp_sources)
        return()
    endif()
    # The sources stay in the target for editors, without compiling twice.
    set_source_files_properties(${cpp_sources} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${cpp_sources})

    set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
    set(batch 0)
    set(count 0)
    set(text "")
    list(LENGTH cpp_sources remaining)
    foreach(source IN LISTS cpp_sources)
        file(RELATIVE_PATH name "${root}" "${source}")
        string(APPEND text "#include \"${name}\"\n")
        math(EXPR count "${count} + 1")
        math(EXPR remaining "${remaining} - 1")
        if(count EQUAL QEL_UNITY_BATCH_SIZE OR remaining EQUAL 0)
            set(file "${batch_dir}/${target}_batch_${batch}.cpp")
            # Written only when changed: an unchanged batch keeps its object.
            file(CONFIGURE OUTPUT "${file}" CONTENT "// Generated: one unity batch of ${target}.\n${text}" @ONLY)
            target_sources(${target} PRIVATE "${file}")
            # GCC takes a source included by the batch for a header and warns about every type of
            # its anonymous namespace that another type uses; in a batch that is what it should do.
            # (Clang has no such warning, and would report the unknown option.)
            set_source_files_properties("${file}" PROPERTIES COMPILE_OPTIONS
                "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
            math(EXPR batch "${batch} + 1")
            set(count 0)
            set(text "")
        endif()
    endforeach()
endfunction()
