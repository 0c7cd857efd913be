# Builds the engine's Lua 5.1 and its modules from the extracted Debian source packages, with our
# changes (Orb/External/Lua/*.patch) applied to a private copy at configure time.

set(_lua_orig ${ENGINE_DEPS_DIR}/lua5.1/src)
foreach(_dep lua5.1 lua-lpeg lua-socket lua-filesystem)
    if(NOT EXISTS ${ENGINE_DEPS_DIR}/${_dep}.stamp)
        message(FATAL_ERROR "Missing source package ${_dep}: run scripts/setup-deps.sh first")
    endif()
endforeach()

file(GLOB _lua_patches ${CMAKE_SOURCE_DIR}/Orb/External/Lua/*.patch)
list(SORT _lua_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lua_patches} ${ENGINE_DEPS_DIR}/lua5.1.stamp)

# Re-create the patched copy whenever a patch or the extracted source changes.
set(_lua_key "")
foreach(_p ${_lua_patches} ${ENGINE_DEPS_DIR}/lua5.1.stamp)
    file(SHA256 ${_p} _h)
    string(APPEND _lua_key "${_p}:${_h};")
endforeach()
string(SHA256 _lua_key "${_lua_key}")
set(_lua_dir ${CMAKE_BINARY_DIR}/engine-lua)
set(_lua_src ${_lua_dir}/src)
if(NOT EXISTS ${_lua_dir}/key.txt)
    set(_lua_old_key "")
else()
    file(READ ${_lua_dir}/key.txt _lua_old_key)
endif()
if(NOT _lua_old_key STREQUAL _lua_key)
    file(REMOVE_RECURSE ${_lua_dir})
    file(MAKE_DIRECTORY ${_lua_dir})
    file(COPY ${_lua_orig} DESTINATION ${_lua_dir})
    foreach(_p ${_lua_patches})
        execute_process(COMMAND patch -p1 --quiet --forward -i ${_p}
            WORKING_DIRECTORY ${_lua_dir} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
        if(NOT _rc EQUAL 0)
            message(FATAL_ERROR "Applying ${_p} failed:\n${_out}")
        endif()
    endforeach()
    file(WRITE ${_lua_dir}/key.txt "${_lua_key}")
endif()

set(_lua_core lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate
    lstring ltable ltm lundump lvm lzio lauxlib lbaselib ldblib ltablib lstrlib loadlib)
set(_lua_files)
foreach(_f ${_lua_core})
    list(APPEND _lua_files ${_lua_src}/${_f}.c)
endforeach()
# Compiled as C++ so that script errors unwind through engine frames; the API keeps C linkage.
set_source_files_properties(${_lua_files} PROPERTIES LANGUAGE CXX)
add_library(EngineLua STATIC ${_lua_files} ${CMAKE_SOURCE_DIR}/Orb/External/Lua/luaEngineVM.cpp)
target_include_directories(EngineLua PUBLIC ${_lua_src} ${CMAKE_SOURCE_DIR}/Orb/External/Lua)
set_source_files_properties(${_lua_files} PROPERTIES COMPILE_OPTIONS -w)
target_compile_definitions(EngineLua PUBLIC ENGINE_LUA=1)
target_compile_options(EngineLua PRIVATE ${ENGINE_FUZZ_COVERAGE})

# The C modules, built against the engine's headers; -fexceptions lets script errors pass them.
# No fuzz target reaches them, so they carry no fuzzing coverage.
function(_engine_lua_module name dir)
    set(files)
    foreach(_f ${ARGN})
        list(APPEND files ${dir}/${_f}.c)
    endforeach()
    add_library(${name} STATIC ${files})
    target_include_directories(${name} PRIVATE ${_lua_src})
    target_compile_options(${name} PRIVATE -fexceptions -w)
    target_link_libraries(EngineLua INTERFACE ${name})
endfunction()

_engine_lua_module(EngineLpeg ${ENGINE_DEPS_DIR}/lua-lpeg lpcap lpcode lpprint lptree lpvm)
_engine_lua_module(EngineLuaSocket ${ENGINE_DEPS_DIR}/lua-socket/src
    luasocket timeout buffer io auxiliar compat options inet except select tcp udp usocket mime)
_engine_lua_module(EngineLfs ${ENGINE_DEPS_DIR}/lua-filesystem/src lfs)
