# add_test_with_own_home(NAME COMMAND...)
# Registers a CTest test that runs with a home of its own: HOME,
# XDG_CONFIG_HOME and the other XDG base folders point into
# build/test-homes/NAME, emptied before each run, so no test writes to the
# user's real configuration (tests/support/run_with_own_home.sh).
function(add_test_with_own_home name)
    add_test(NAME ${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/run_with_own_home.sh
                     ${PROJECT_BINARY_DIR}/test-homes/${name} ${ARGN})
endfunction()

# add_qt_test(NAME SOURCES files... LIBS targets...)
# Builds one Qt Test executable and registers it with CTest. Tests always run
# on the offscreen platform, so they need no X server and a display that was
# set when the build was configured cannot go missing under them.
function(add_qt_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    qt_add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test_with_own_home(${name} $<TARGET_FILE:${name}>)
    set(env "QT_QPA_PLATFORM=offscreen")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${env};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        TIMEOUT 120)
endfunction()
