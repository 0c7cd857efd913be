# Writes a linker map file next to an executable, in the layout the crash report's parser reads,
# from the linked binary's symbol table. Included by a CMakeLists it defines engine_map_file();
# run with -P it does the writing.

if(CMAKE_SCRIPT_MODE_FILE)
    # -DEXE=<executable> -DMAP=<map file>
    get_filename_component(_name ${EXE} NAME)
    execute_process(
        COMMAND nm -C --defined-only ${EXE}
        COMMAND awk -v obj=${_name} "
            $2 ~ /^[TtWwDdBbRr]$/ {
                name = $0
                sub(/^[0-9a-fA-F]+ [A-Za-z] /, \"\", name)
                gsub(/\\(anonymous namespace\\)/, \"`anonymous\", name)
                sub(/ const$/, \"\", name)
                # Cut the parameter list: the parenthesis matching the one that ends the name.
                if (substr(name, length(name)) == \")\") {
                    depth = 0
                    for (i = length(name); i > 0; i--) {
                        c = substr(name, i, 1)
                        if (c == \")\") depth++
                        else if (c == \"(\") { depth--; if (depth == 0) break }
                    }
                    if (i > 1) name = substr(name, 1, i - 1)
                }
                gsub(/ /, \"\", name)
                if (name == \"\") next
                name = substr(name, 1, 127)
                section = ($2 ~ /^[TtWw]$/) ? \"0001\" : \"0002\"
                printf \" %s:%s       %s %s f   %s\\n\", section, substr($1, length($1) - 7), name, $1, obj
            }"
        OUTPUT_VARIABLE _symbols
        RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "Reading the symbols of ${EXE} failed")
    endif()
    file(WRITE ${MAP} " ${_name}\n\n  Address         Publics by Value              Rva+Base       Lib:Object\n\n${_symbols}\n")
    return()
endif()

set(_engine_map_script ${CMAKE_CURRENT_LIST_FILE})
# Adds a post-link step to target that writes "<executable>.map" beside it.
function(engine_map_file target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DMAP=$<TARGET_FILE:${target}>.map
            -P ${_engine_map_script}
        VERBATIM)
endfunction()
