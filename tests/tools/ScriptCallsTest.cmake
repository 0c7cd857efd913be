# Compares the script functions the engine calls by name with README's table of them: a function
# the sources call that the table leaves out, or a row naming a function nothing calls, fails.
# Invoked by CTest as: cmake -DSOURCES=<source root> -P ScriptCallsTest.cmake
#
# A call by name is recognised by the helper that makes it (the name as a string literal in its
# call); a new helper that calls scripts by name belongs in the list of forms below.
cmake_minimum_required(VERSION 3.25)
set(ident "[A-Za-z_][A-Za-z_0-9]*")
set(ws "[ \t\r\n]*")
set(forms
    # The prepared, reported call and its one-string form (table or class first, then the name).
    "LuaPrepareCall\\([^,`]+,${ws}${ident},${ws}\"(${ident})\"\\)"
    "LuaCallWithString\\([^,`]+,${ws}\"(${ident})\""
    # The game clock's call, the debugger's hooks and the object classes' methods.
    "CallLuaFunction(Int)?\\([^,`]+,${ws}\"(${ident})\""
    "CallClassMethod\\([^,`]+,${ws}\"(${ident})\""
    # Saved games and the particle definitions.
    "CallScript\\((${ident},${ws})?\"(${ident})\""
    # The editor's hooks, undo entries and table functions called only when defined.
    "Call(EditorHook|CameraHook|EntryFunction)\\(\"(${ident})\""
    "PrepareDefined\\(${ident},${ws}\"${ident}\",${ws}\"(${ident})\""
    "LuaOpenInDebugger\\(\"(${ident})\""
    # The interface layer's renderer, which calls the function it is made with.
    "CUilLuaRenderer\\(${ident},${ws}\"(${ident})\"\\)"
    # Notifications queued for the scripts' terminal table.
    "(PostTerminalEvent|Post|EndPoll)\\(\"(${ident})\"\\)")

set(calls)
foreach(folder Platform Tav Orb Gx Editor Shell Game)
    file(GLOB_RECURSE sources ${SOURCES}/${folder}/*.cpp ${SOURCES}/${folder}/*.h)
    # Lua's own sources, and the Windows build's units (not in the Linux engine).
    list(FILTER sources EXCLUDE REGEX "/(Orb/External|Gx/D3D9|Gx/D3D11|Platform/Win32)/")
    foreach(source ${sources})
        file(READ ${source} text)
        # Semicolons separate CMake's list items: the statements' ends are read as backquotes.
        string(REPLACE ";" "`" text "${text}")
        set(found)
        foreach(form ${forms})
            string(REGEX MATCHALL "${form}" matches "${text}")
            list(APPEND found ${matches})
        endforeach()
        # A helper handed a named constant: the constants of the file that does so.
        if(text MATCHES "CallScript\\(k${ident}")
            string(REGEX MATCHALL "k${ident} = \"${ident}\"`" matches "${text}")
            list(APPEND found ${matches})
        endif()
        # A global (or a field read raw) looked up by its literal name and called in the same
        # file; the data tables the engine reads have no call beside them.
        if(text MATCHES "lua_pcall\\(|LuaCall\\(")
            string(REGEX MATCHALL "lua_getglobal\\(${ident},${ws}\"[A-Z]${ident}\"\\)" matches "${text}")
            list(APPEND found ${matches})
            string(REGEX MATCHALL "lua_pushstring\\(${ident},${ws}\"[A-Z]${ident}\"\\)`${ws}lua_rawget" matches "${text}")
            list(APPEND found ${matches})
        endif()
        foreach(match ${found})
            # The name is the last string literal of the match.
            string(REGEX MATCHALL "\"${ident}\"" literals "${match}")
            list(GET literals -1 name)
            string(REPLACE "\"" "" name "${name}")
            list(APPEND calls ${name})
            string(REPLACE "${SOURCES}/" "" where "${source}")
            list(APPEND where_${name} ${where})
        endforeach()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES calls)
list(LENGTH calls count)
if(count LESS 40)
    message(FATAL_ERROR "only ${count} functions called by name found: the scan no longer matches the sources")
endif()

# README's table: the rows after the heading up to the next heading; each row's first cell names
# its functions in backticks ("terminal.KbEvent", "<class>.new(class, nil, object)").
file(STRINGS ${SOURCES}/README.md lines)
set(listed)
set(inside FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^#")
        if(line STREQUAL "### Functions the engine calls by name")
            set(inside TRUE)
        else()
            set(inside FALSE)
        endif()
    elseif(inside AND line MATCHES "^\\| *`")
        string(REGEX REPLACE "^\\|([^|]*)\\|.*" "\\1" cell "${line}")
        string(REGEX MATCHALL "`[^`]+`" names "${cell}")
        foreach(name ${names})
            string(REGEX REPLACE "\\(.*" "" name "${name}")
            string(REGEX REPLACE ".*[.:]" "" name "${name}")
            string(REPLACE "`" "" name "${name}")
            list(APPEND listed ${name})
        endforeach()
    endif()
endforeach()
if(NOT listed)
    message(FATAL_ERROR "README.md has no table under \"### Functions the engine calls by name\"")
endif()

set(faults)
foreach(name ${calls})
    if(NOT name IN_LIST listed)
        list(REMOVE_DUPLICATES where_${name})
        string(APPEND faults "\n  ${name}: called in ${where_${name}}, missing from README's table")
    endif()
endforeach()
foreach(name ${listed})
    if(NOT name IN_LIST calls)
        string(APPEND faults "\n  ${name}: in README's table, but no source calls it by name")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "README's functions the engine calls by name differ from the sources:${faults}")
endif()
message(STATUS "${count} functions called by name, all in README's table")
