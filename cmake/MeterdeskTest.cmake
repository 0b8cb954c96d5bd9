# md_add_test(<source>): one QTest executable per test file, registered with
# CTest, run on the offscreen platform, with the fixture folder and the
# meter simulator passed in as definitions.
function(md_add_test source)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE meterdeskcore Qt5::Test)
    target_compile_definitions(${name} PRIVATE
        MD_TESTDATA="${CMAKE_SOURCE_DIR}/tests/data"
        MD_METERSIM="$<TARGET_FILE:metersim>")
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(${name} metersim)
    add_test(NAME ${name} COMMAND ${name})
    # The sanitizers make the long cases several times slower; QtTest's own
    # limit per test function (5 minutes) goes with the test's.
    if(MD_SANITIZE)
        set(limit 900)
    else()
        set(limit 300)
    endif()
    math(EXPR limit_ms "${limit} * 1000")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;METERDESK_DATA_DIR=${CMAKE_CURRENT_BINARY_DIR}/storedata/${name};QTEST_FUNCTION_TIMEOUT=${limit_ms};ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1"
        TIMEOUT ${limit})
endfunction()
