# One CTest entry per GoogleTest suite of a test executable, named "Suite.*" after the filter it runs.
#
# A sanitized test process costs a third of a second or more to start (loading and relocating the
# executable, the sanitizer's shadow memory, the leak check at exit), about as much as a typical
# test. Running a suite's tests in one process pays that once per suite instead of once per test,
# and a failure still names its suite; run one test alone with the executable's --gtest_filter.
#
# Included from CMake, it defines engine_test_suites(). Run as a script (cmake -P) after the
# executable is linked, it lists the executable's suites and writes the CTest file that registers
# them:
#   cmake -DEXE=... -DOUT=... -DWORKDIR=... -DTIMEOUT=... -DENVIRONMENT=... -DSERIAL=... -P EngineTestSuites.cmake
# SERIAL names, comma-separated, the suites that run with no other test beside them (those that
# drive the game with real pointer input, whose timing the machine's load would change). COSTS
# lists, comma-separated, "regex=seconds" entries: a suite whose name matches an entry's
# expression (the first that does) gets that COST (see ENGINE_TEST_SUITE_COSTS below).
# WHOLE_STACKS names, comma-separated, the suites whose leak check records whole allocation stacks
# (see engine_test_suites below).

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_policy(VERSION 3.20)
    execute_process(COMMAND "${EXE}" --gtest_list_tests
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
    if(NOT rc EQUAL 0)
        file(REMOVE "${OUT}")
        message(FATAL_ERROR "listing the tests of ${EXE} failed (${rc}):\n${listing}\n${errors}")
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites)
    set(suite)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #][^ ]*)\\.")
            # A suite line: "Suite." or "Prefix/Suite/0.  # TypeParam = ..."
            set(suite "${CMAKE_MATCH_1}")
        elseif(suite AND line MATCHES "^  ([^ ]+)")
            # A suite whose tests are all disabled is registered as disabled, so CTest still shows
            # that it exists and is not run.
            if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
                set(enabled_${suite} TRUE)
            endif()
            if(NOT suite IN_LIST suites)
                list(APPEND suites "${suite}")
            endif()
        endif()
    endforeach()
    string(REPLACE "," ";" serial "${SERIAL}")
    string(REPLACE "," ";" costs "${COSTS}")
    string(REPLACE "," ";" whole_stacks "${WHOLE_STACKS}")
    set(text "# Written after ${EXE} was linked; do not edit.\n")
    foreach(suite IN LISTS suites)
        set(name "${suite}.*")
        set(environment "${ENVIRONMENT}")
        if(suite IN_LIST whole_stacks)
            string(APPEND environment ";LSAN_OPTIONS=fast_unwind_on_malloc=0")
        endif()
        string(APPEND text "add_test([=[${name}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
            "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=] "
            "TIMEOUT ${TIMEOUT} ENVIRONMENT [=[${environment}]=])\n")
        if(NOT enabled_${suite})
            string(APPEND text "set_tests_properties([=[${name}]=] PROPERTIES DISABLED TRUE)\n")
        endif()
        if(suite IN_LIST serial)
            string(APPEND text "set_tests_properties([=[${name}]=] PROPERTIES RUN_SERIAL TRUE)\n")
        endif()
        foreach(entry IN LISTS costs)
            string(FIND "${entry}" "=" at REVERSE)
            string(SUBSTRING "${entry}" 0 ${at} pattern)
            math(EXPR at "${at} + 1")
            string(SUBSTRING "${entry}" ${at} -1 seconds)
            if(suite MATCHES "${pattern}")
                string(APPEND text "set_tests_properties([=[${name}]=] PROPERTIES COST ${seconds})\n")
                break()
            endif()
        endforeach()
    endforeach()
    # Written whole and then renamed, so CTest never reads half a file.
    file(WRITE "${OUT}.tmp" "${text}")
    file(RENAME "${OUT}.tmp" "${OUT}")
    return()
endif()

set(ENGINE_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# The suites that take far longer than the rest, with the seconds one takes on two busy cores.
# CTest starts the tests of highest COST first; in a fresh build folder it has no timings of its
# own yet and would start these in the order they were added, the longest among the last, so the
# whole run waited for them at its end. Once CTest has timed a test its own figure counts. Each
# Game suite starts the sanitized game under Xvfb several times.
set(ENGINE_TEST_SUITE_COSTS
    "^Game(Shadows|Exploration|Executable|MapChurn)$=200"
    "^Game(PostProcess|Terrain|Markers|Sky|Scene|Billboards|Picking|Particles)$=100"
    "^Game=50"
    "^TerrainBakingTest$=120")

# engine_test_suites(TARGET [TIMEOUT seconds] [ENVIRONMENT VAR=value] [SERIAL suite...]
#                    [WHOLE_STACKS suite...])
# The leak check's fast unwinder stops at the first frame of a library built without frame
# pointers, so a suppression that names a system library further up the stack cannot match; the
# WHOLE_STACKS suites record every allocation's whole stack instead (slower, so only where needed).
function(engine_test_suites target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;ENVIRONMENT" "SERIAL;WHOLE_STACKS")
    string(REPLACE ";" "," serial "${arg_SERIAL}")
    string(REPLACE ";" "," whole_stacks "${arg_WHOLE_STACKS}")
    string(REPLACE ";" "," costs "${ENGINE_TEST_SUITE_COSTS}")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 600)
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DOUT=${out}
            -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DTIMEOUT=${arg_TIMEOUT}
            "-DENVIRONMENT=${arg_ENVIRONMENT}" "-DSERIAL=${serial}" "-DCOSTS=${costs}"
            "-DWHOLE_STACKS=${whole_stacks}" -P ${ENGINE_TEST_SUITES_SCRIPT}
        VERBATIM)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
    file(WRITE ${include} "if(EXISTS [=[${out}]=])\n  include([=[${out}]=])\nelse()\n"
        "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
