# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads flavour, whose
# C++ library has std::thread and std::mutex). Used by "scripts/build.sh win64" only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ENGINE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ENGINE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ENGINE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ENGINE_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ENGINE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
