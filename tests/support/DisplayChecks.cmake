# Included by the CMakeLists.txt of the test folders that have display checks.
# qel_add_display_checks(<area>) adds <area>_display_checks: the GoogleTest sources in the area's
# display/ folder (${dir}/display/*.cpp) as one executable (in unity batches), run by ctest on a
# private 1600 x 1200 X server with HOME in the area's own folder and the area's label; screenshots
# go to build/screenshots. The caller may add to the target (include folders, definitions).
function(qel_add_display_checks area)
    set(checks "${area}_display_checks")
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/display/*.cpp")
    add_executable(${checks})
    qel_add_unity_sources(${checks} "${PROJECT_SOURCE_DIR}/tests" ${sources})
    qel_use_product(${checks})
    target_link_libraries(${checks} PRIVATE qel_test_support qel_warnings)
    target_compile_definitions(${checks} PRIVATE QEL_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    add_test(NAME ${checks}
        COMMAND "${QEL_XVFB_RUN}" -a -s "-screen 0 1600x1200x24" timeout 300 "$<TARGET_FILE:${checks}>")
    set_tests_properties(${checks} PROPERTIES
        ENVIRONMENT "HOME=${QEL_TEST_HOME}/${area}" LABELS ${area} TIMEOUT 400)
endfunction()
