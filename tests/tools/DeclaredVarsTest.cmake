# Lists the configuration variables the engine's sources declare and checks that the script host
# knows every one: a unit that only registers things at static initialisation, and that nothing
# references, would otherwise be left out of the executables by the linker.
# Invoked by CTest as: cmake -DHOST=<scripthost> -DDATA=<folder> -DSOURCES=<source root> -P DeclaredVarsTest.cmake
set(names)
foreach(folder Platform Tav Orb Gx Editor Game)
    file(GLOB_RECURSE sources ${SOURCES}/${folder}/*.cpp)
    # The Windows build's units (the Direct3D back ends and their platform layer) are not in the host.
    list(FILTER sources EXCLUDE REGEX "/(Gx/D3D9|Gx/D3D11|Platform/Win32)/")
    foreach(source ${sources})
        file(READ ${source} text)
        # LuaInt/LuaFloat/LuaBool name first; LuaStr has its default first (a literal that may
        # hold escaped quotes and run over a line).
        string(REGEX MATCHALL "Lua(Int|Float|Bool)[ \t]+[A-Za-z_0-9]+[ \t]*\\([ \t\r\n]*\"[^\"]+\"" found "${text}")
        foreach(match ${found})
            string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" name "${match}")
            list(APPEND names ${name})
        endforeach()
        # An array of variables: each element's braces begin with its name.
        string(REGEX MATCHALL "Lua(Int|Float|Bool)[ \t]+[A-Za-z_0-9]+[ \t]*\\[[0-9]*\\][ \t]*=[ \t\r\n]*{[^;]*;" arrays "${text}")
        foreach(array ${arrays})
            string(REGEX MATCHALL "{[ \t\r\n]*\"[^\"]+\"" found "${array}")
            foreach(match ${found})
                string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" name "${match}")
                list(APPEND names ${name})
            endforeach()
        endforeach()
        string(REGEX MATCHALL "LuaStr[ \t]+[A-Za-z_0-9]+[ \t]*\\([ \t\r\n]*\"([^\"\\\\]|\\\\.)*\"[ \t\r\n]*,[ \t\r\n]*\"[^\"]+\"" found "${text}")
        foreach(match ${found})
            string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" name "${match}")
            list(APPEND names ${name})
        endforeach()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count LESS 50)
    message(FATAL_ERROR "only ${count} declared variables found: the scan no longer matches the sources")
endif()
execute_process(COMMAND ${HOST} ${DATA}/declaredvars.lua ${names}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "${count} variables known\n")
    message(FATAL_ERROR "exit code ${rc}\nstdout: ${out}\nstderr: ${err}")
endif()
