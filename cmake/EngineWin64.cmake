# The Windows build (mingw-w64, "scripts/build.sh win64"): the Direct3D back ends with the device
# contract, the shader core and the few base units they use, over the Windows platform layer, and
# one GoogleTest executable of device tests that runs under Wine. The units this build leaves out
# (the script VM, the shell, XML, MD5, xxHash, the file systems and the shader
# pack cache) are stood in for by tests/win64/.
set(win_src ${CMAKE_SOURCE_DIR})
# A self-contained executable: Wine then needs no mingw run-time DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

add_library(EngineWin64 STATIC
    ${win_src}/Platform/Win32/PlatformMemory.cpp
    ${win_src}/Platform/Win32/PlatformThread.cpp
    ${win_src}/Platform/Win32/PlatformTime.cpp
    ${win_src}/Platform/Win32/PlatformWindow.cpp
    ${win_src}/Tav/Core/crAlloc.cpp
    ${win_src}/Tav/Core/crCaseFold.cpp
    ${win_src}/Tav/Core/crRefCount.cpp
    ${win_src}/Tav/Core/crStats.cpp
    ${win_src}/Tav/Core/crStrID.cpp
    ${win_src}/Tav/Core/crVecMath.cpp
    ${win_src}/Gx/Device/gxTextureFormat.cpp
    ${win_src}/Gx/Device/gxVertexFormat.cpp
    ${win_src}/Gx/Device/gxDeviceCore.cpp
    ${win_src}/Gx/Device/gxDeviceStats.cpp
    ${win_src}/Gx/Device/gxRenderDevice.cpp
    ${win_src}/Gx/Device/gxRenderError.cpp
    ${win_src}/Gx/Device/gxResetLists.cpp
    ${win_src}/Gx/Device/gxResourceTable.cpp
    ${win_src}/Gx/Shader/gxD3D9Blob.cpp
    ${win_src}/Gx/Shader/gxEffectStates.cpp
    ${win_src}/Gx/Shader/gxFrameConstants.cpp
    ${win_src}/Gx/Shader/gxShader.cpp
    ${win_src}/Gx/Shader/gxShaderCache.cpp
    ${win_src}/Gx/Shader/gxShaderKey.cpp
    ${win_src}/Gx/Shader/gxShaderVars.cpp
    ${win_src}/Gx/Shader/gxShaderProgram.cpp
    ${win_src}/Gx/D3D9/d3d9RenderDevice.cpp
    ${win_src}/Gx/D3D9/d3d9Resources.cpp
    ${win_src}/Gx/D3D9/d3d9ShaderProgram.cpp
    ${win_src}/Gx/D3D9/d3d9States.cpp
    ${win_src}/Gx/D3D9/d3d9Targets.cpp
    ${win_src}/Gx/D3D11/d3d11Passes.cpp
    ${win_src}/Gx/D3D11/d3d11RenderDevice.cpp
    ${win_src}/Gx/D3D11/d3d11Resources.cpp
    ${win_src}/Gx/D3D11/d3d11ShaderProgram.cpp
    ${win_src}/Gx/D3D11/d3d11States.cpp
    ${win_src}/Gx/Backends/gxDeviceFactory.cpp
    ${win_src}/Gx/Backends/gxNullRenderDevice.cpp
    ${win_src}/tests/win64/SourceShaderCache.cpp
    ${win_src}/tests/win64/WinObjectOverrides.cpp
    ${win_src}/tests/win64/WinShaderHooks.cpp
    ${win_src}/tests/win64/WinStandIns.cpp)
# The stand-ins' headers come first, so the engine's units include them in place of the units
# left out.
target_include_directories(EngineWin64 PUBLIC ${win_src}/tests/win64/standin ${win_src})
target_link_libraries(EngineWin64 PUBLIC d3d11 d3d9 d3dx9_43 dxgi d3dcompiler_47 dxguid)
# Parsing the Windows, Direct3D and standard headers is most of what a unit of this build costs,
# so the units are compiled in a few batches (one unit includes the files of a group). The Windows
# headers' macros would reach the files after them in a batch, so the units that include them are
# batched apart from the base ones: one batch per back end, the Windows platform layer with
# Direct3D 9's. A file's own helpers need names no other file of its batch uses.
# engine_win_groups(sources fallback [regex group]...): each source joins the group of the first
# expression its path matches, or the fallback group.
function(engine_win_groups sources fallback)
    foreach(src ${sources})
        set(group ${fallback})
        set(pairs ${ARGN})
        while(pairs)
            list(POP_FRONT pairs regex name)
            if(src MATCHES "${regex}")
                set(group ${name})
                break()
            endif()
        endwhile()
        set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
    endforeach()
endfunction()
set_target_properties(EngineWin64 PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
get_target_property(win_units EngineWin64 SOURCES)
engine_win_groups("${win_units}" base "/Gx/D3D9/|/Platform/Win32/" d3d9 "/Gx/D3D11/" d3d11)
# g++ takes the included files for headers and warns when a class with linkage holds a type of a
# file's unnamed namespace: harmless in a batch.
target_compile_options(EngineWin64 PRIVATE -Wno-subobject-linkage)

# GoogleTest from the source Debian's googletest package installs, built by this toolchain.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code does little while the tests run; unoptimised it compiles in 60 % of the
# time.
target_compile_options(gtest PRIVATE -O0)
target_compile_options(gtest_main PRIVATE -O0)

file(GLOB_RECURSE win_tests CONFIGURE_DEPENDS
    ${win_src}/tests/Gx/D3D9/*.cpp ${win_src}/tests/Gx/D3D11/*.cpp ${win_src}/tests/Platform/Win32/*.cpp)
add_executable(D3DDeviceTests ${win_tests})
target_link_libraries(D3DDeviceTests PRIVATE EngineWin64 gtest gtest_main)
target_include_directories(D3DDeviceTests PRIVATE ${win_src}/tests ${win_src}/tests/win64)
# The device tests read the fixtures under tests/data through Wine's drive for the root.
target_compile_definitions(D3DDeviceTests PRIVATE ENGINE_TEST_DATA_DIR="Z:${win_src}/tests/data")
# As in the other test executables: the code under test keeps the build's optimisation, the tests'
# own code (mostly assertion macros) is built without, and the test files of a back end are
# compiled in one unit (their own helpers need names no other test file of the back end uses).
target_compile_options(D3DDeviceTests PRIVATE -O0 -Wno-subobject-linkage)
set_target_properties(D3DDeviceTests PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
engine_win_groups("${win_tests}" d3d11_tests "/D3D9/" d3d9_tests)

# Writes the precompiled shader fixtures under tests/data (run under Wine by hand; the blobs are
# committed).
add_executable(mkd3dblob ${win_src}/tools/mkd3dblob.cpp)
target_link_libraries(mkd3dblob PRIVATE EngineWin64)
