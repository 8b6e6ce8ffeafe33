# Run after a test program is built (cmake -P): lists its tests and writes the CTest file that
# registers the program as shards, each a run of its own over every SHARD_SIZE-th test
# (GoogleTest's own sharding), so a program starts a few sanitized processes, not one per test.
# Arguments: PROGRAM, NAME, LABEL, SHARD_SIZE, OUTPUT.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result
                TIMEOUT 120)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${NAME} could not list its tests (${result}):\n${listing}\n${errors}")
endif()

# Test lines are indented; suite lines are not.
string(REPLACE ";" "," listing "${listing}")
string(REGEX MATCHALL "\n  [^\n]*" tests "\n${listing}")
list(LENGTH tests count)
if(count EQUAL 0)
    file(WRITE "${OUTPUT}" "")
    return()
endif()
math(EXPR shards "(${count} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")

set(script "")
foreach(index RANGE 1 ${shards})
    math(EXPR shard_index "${index} - 1")
    set(test "${NAME}")
    if(shards GREATER 1)
        set(test "${NAME}[${index}/${shards}]")
    endif()
    string(APPEND script
           "add_test([=[${test}]=] [==[${PROGRAM}]==])\n"
           "set_tests_properties([=[${test}]=] PROPERTIES LABELS [=[${LABEL}]=] "
           "ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};"
           "GTEST_SHARD_INDEX=${shard_index}\")\n")
endforeach()
# Rewritten only when it changes, so a rebuild that adds no test leaves CTest's files alone.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${script}" @ONLY)
