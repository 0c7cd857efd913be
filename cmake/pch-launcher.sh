#!/bin/sh
# Compiler launcher of the targets built with a precompiled header:
#   pch-launcher.sh LAUNCHER... COMPILER ARGUMENTS...
# The compiler cache takes a unit built with a precompiled header (or the header itself) only when
# told to ignore time stamps and time macros; it hashes the header's content instead. A unit built
# without the header (SKIP_PRECOMPILE_HEADERS, as a unit that reads __DATE__ or __TIME__ must be)
# keeps the cache's full checks, so an old build time never comes back from the cache.
for arg in "$@"; do
    case $arg in
        *cmake_pch.hxx*)
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            export CCACHE_SLOPPINESS
            break ;;
    esac
done
exec "$@"
