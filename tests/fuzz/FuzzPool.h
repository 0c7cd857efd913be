// Shared by the pool and pack fuzz targets: the input bytes as a block pool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsPool.h"

// Copies the input into a memory block and opens it as a block pool; null when the input is too large
// to be worth fuzzing (1 MB) or is not a pool.
inline TAV::RefPtr<TAV::IPool> OpenFuzzPool(const uint8_t* pData, size_t uSize)
{
    if (uSize > (1u << 20))
        return nullptr;
    TAV::RefPtr<TAV::IBlock> host;
    TAV::CreateMemBlock(host, 64);
    if (host->SetSize(uint32_t(uSize)) || (uSize && host->Write(0, pData, uint32_t(uSize))))
        return nullptr;
    TAV::RefPtr<TAV::IPool> pool;
    if (TAV::OpenBlockPool(pool, host))
        return nullptr;
    return pool;
}
