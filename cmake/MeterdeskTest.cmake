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
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;METERDESK_DATA_DIR=${CMAKE_CURRENT_BINARY_DIR}/storedata/${name};ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1"
        TIMEOUT 300)
endfunction()
