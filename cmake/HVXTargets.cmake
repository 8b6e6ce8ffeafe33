# hvx_add_library(NAME <target> [SHARED|STATIC|INTERFACE] DIRS <folders...> LINKS <targets...>)
# Builds a library from every .c/.cpp/.h in the named folders (tests/ excluded), public headers
# reachable as "<folder>/<Header>.h" from the repository root and by bare name inside the folders.
function(hvx_add_library)
    cmake_parse_arguments(ARG "SHARED;STATIC;INTERFACE" "NAME" "DIRS;LINKS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c
             ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
             ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    if(ARG_INTERFACE)
        add_library(${ARG_NAME} INTERFACE)
        target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${ARG_NAME} INTERFACE ${ARG_LINKS})
        return()
    endif()
    set(kind SHARED)
    if(ARG_STATIC)
        set(kind STATIC)
    endif()
    add_library(${ARG_NAME} ${kind} ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    foreach(dir IN LISTS ARG_DIRS)
        target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endforeach()
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINKS})
endfunction()

# hvx_unity_separate(<sources...>)
# Sources that share a file-scope name (an anonymous-namespace helper, static function or constant)
# with another source of their target: a unity build (CMAKE_UNITY_BUILD) compiles them on their own.
function(hvx_unity_separate)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Tests per CTest entry: a test program runs as shards of about this many tests, each shard one
# process, so the per-test timeout still bounds a few tests, not a whole program. A program of
# slow tests sets its own number as its HVX_TESTS_PER_SHARD property.
set(HVX_TESTS_PER_SHARD 10 CACHE STRING "Tests of one program run in one process by CTest")
set(HVX_TEST_SHARDS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HVXTestShards.cmake)

# hvx_add_tests(NAME <target> LABEL <label> [DIR <folder>] LINKS <targets...>)
# One GoogleTest program from every .cpp in <folder>/tests (default: this folder's tests/),
# registered with CTest under the label as shards (HVXTestShards.cmake), run offscreen in a
# temporary home. Nothing is built without HVX_TESTS.
function(hvx_add_tests)
    cmake_parse_arguments(ARG "" "NAME;LABEL;DIR" "LINKS" ${ARGN})
    if(NOT HVX_TESTS)
        return()
    endif()
    if(NOT ARG_DIR)
        set(ARG_DIR tests)
    else()
        set(ARG_DIR ${ARG_DIR}/tests)
    endif()
    file(GLOB sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h)
    if(NOT sources)
        return()
    endif()
    add_executable(${ARG_NAME} ${sources})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LINKS} hvx_test_support GTest::gtest GTest::gmock)
    # Test sources share helper names freely; they stay one unit each.
    set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD OFF)
    # The code under test keeps both sanitizers; the tests' own sources keep AddressSanitizer
    # alone, as the undefined-behaviour checks of their large bodies cost a third of the build.
    if(HVX_SANITIZE)
        target_compile_options(${ARG_NAME} PRIVATE -fno-sanitize=undefined)
    endif()
    # Tests find committed fixtures through the source folder (a compiler cache may make
    # __FILE__ relative).
    target_compile_definitions(${ARG_NAME} PRIVATE HVX_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(shards ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_shards.cmake)
    set(own_size $<TARGET_PROPERTY:${ARG_NAME},HVX_TESTS_PER_SHARD>)
    set(shard_size $<IF:$<BOOL:${own_size}>,${own_size},${HVX_TESTS_PER_SHARD}>)
    add_custom_command(TARGET ${ARG_NAME} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${ARG_NAME}>
                               -D NAME=${ARG_NAME} -D LABEL=${ARG_LABEL}
                               -D SHARD_SIZE=${shard_size} -D OUTPUT=${shards}
                               -P ${HVX_TEST_SHARDS_SCRIPT}
                       BYPRODUCTS ${shards}
                       VERBATIM)
    # CTest reads the shards once the program is built, and names it not built before.
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_include.cmake)
    file(WRITE ${include}
         "if(EXISTS \"${shards}\")\n"
         "    include(\"${shards}\")\n"
         "else()\n"
         "    add_test(${ARG_NAME}_NOT_BUILT ${ARG_NAME}_NOT_BUILT)\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# hvx_add_narrowed_vector_runs(NAME <test target> LABEL <label> FILTER <gtest filter>)
# Runs the filtered tests again through the narrower vector builds of the analysis hot loops
# (HVX_INSTRUCTION_SET), which must give the same results as the widest; each set as three
# shards, so that no one process holds every slow golden comparison.
function(hvx_add_narrowed_vector_runs)
    cmake_parse_arguments(ARG "" "NAME;LABEL;FILTER" "" ${ARGN})
    if(NOT TARGET ${ARG_NAME})
        return()
    endif()
    set(shards 3)
    foreach(set IN ITEMS avx2 baseline)
        foreach(index RANGE 1 ${shards})
            math(EXPR shard_index "${index} - 1")
            set(test "${ARG_NAME}_${set}[${index}/${shards}]")
            add_test(NAME ${test} COMMAND ${ARG_NAME} --gtest_filter=${ARG_FILTER})
            set_tests_properties(${test} PROPERTIES LABELS ${ARG_LABEL}
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HVX_INSTRUCTION_SET=${set};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard_index}")
        endforeach()
    endforeach()
endfunction()

# hvx_add_bench(NAME <target> SOURCES <files...> LINKS <targets...>)
function(hvx_add_bench)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LINKS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LINKS} hvx_test_support benchmark::benchmark)
endfunction()
