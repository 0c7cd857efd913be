// Keeps Mesa's driver loaded to the end of a test process, so that what it still holds at exit is not reported as leaked.
#pragma once
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace TEST {

// The driver (the loaded "*_dri.so") is unloaded when the process ends; the blocks it keeps for
// its drawables then look leaked from an unknown module. Call it once a context exists.
inline void PinGLDriver()
{
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void*) {
            if (pInfo->dlpi_name && std::strstr(pInfo->dlpi_name, "_dri.so"))
                dlopen(pInfo->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace TEST
