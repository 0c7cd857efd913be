# Runs scripthost on small scripts and checks exit codes, standard output and error texts.
# Invoked by CTest as: cmake -DHOST=<scripthost> -DDATA=<folder> -P ScriptHostTest.cmake
function(expect_run name code stdout_regex stderr_regex)
    execute_process(COMMAND ${HOST} ${ARGN}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL code)
        message(FATAL_ERROR "${name}: exit code ${rc}, expected ${code}\nstdout: ${out}\nstderr: ${err}")
    endif()
    if(NOT out MATCHES "${stdout_regex}")
        message(FATAL_ERROR "${name}: stdout '${out}' does not match '${stdout_regex}'")
    endif()
    if(NOT err MATCHES "${stderr_regex}")
        message(FATAL_ERROR "${name}: stderr '${err}' does not match '${stderr_regex}'")
    endif()
endfunction()

expect_run(arithmetic 0 "^3\t-3\t-1\t1\t-2147483648\t-2147483648\n$" "^$" ${DATA}/arith.lua)
expect_run(arguments 0 "^a\tb\t2\t.*args.lua\n$" "^$" ${DATA}/args.lua a b)
expect_run(runtime_error 1 "^$" "divzero.lua:1: Division by zero" ${DATA}/divzero.lua)
expect_run(compile_error 1 "^$" "malformed number near '1.5'" ${DATA}/malformed.lua)
expect_run(memory_error 1 "^$" "^\\[LUA ERROR\\] not enough memory\n" ${DATA}/nomemory.lua)
expect_run(no_arguments 2 "^$" "usage: scripthost" )
expect_run(missing_file 2 "^$" "cannot open" ${DATA}/no-such-file.lua)
expect_run(bom 0 "^bom\n$" "^$" ${DATA}/sub/bom.lua)
expect_run(root 0 "^bom\n$" "^$" --root ${DATA} ${DATA}/sub/bom.lua)
expect_run(outside_root 2 "^$" "not inside the root" --root ${DATA}/sub ${DATA}/arith.lua)
expect_run(missing_root_dir 2 "^$" "usage: scripthost" --root)
expect_run(missing_map_dir 2 "^$" "usage: scripthost" --map)
expect_run(empty_map_dir 2 "^$" "usage: scripthost" --map "" ${DATA}/arith.lua)
# A map folder that is missing or outside the root is refused like a script outside the root.
expect_run(missing_map 2 "^$" "map folder no-such-map is missing or not inside the root" --root ${DATA} --map no-such-map ${DATA}/arith.lua)
expect_run(map_outside_root 2 "^$" "map folder \\.\\. is missing or not inside the root" --root ${DATA}/sub --map .. ${DATA}/sub/bom.lua)
# A folder that is there is a map, however few of its files read: the defaults stand in.
expect_run(folder_without_map_files 0 "^3\t-3\t" "" --root ${DATA} --map sub ${DATA}/arith.lua)
# error reports with the call stack and returns; the script runs on, and the report it did not
# take fails the run.
expect_run(call_stack 1 "^after\n$" "^\\[LUA ERROR\\] deep\n[^\n]*stack.lua\\(1\\): upvalue c\n[^\n]*stack.lua\\(2\\): local b\n[^\n]*stack.lua\\(3\\): +<>\n        --- end of stack\nscripthost: 1 script error\\(s\\) reported and not taken\n$"
    --root ${DATA} ${DATA}/sub/stack.lua)
expect_run(reports_taken 0 "^Assert failed\\|boom\\|0\n$" "^\\[LUA ERROR\\] Assert failed\n.*\\[LUA ERROR\\] boom\n" ${DATA}/taken.lua)
expect_run(async_delivery 0 "^returned\ndone\t0\tlate\ncheck\n$" "^$" ${DATA}/delivery.lua)
expect_run(final_check_error 1 "^returned\ndone\t0\tlate\ncheck\n$" "^\\[LUA ERROR\\] final check failed\n" ${DATA}/delivery.lua fail)
