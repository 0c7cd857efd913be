// Fuzz target: opens arbitrary bytes as a block pool and exercises every handle it claims to hold.
#include "FuzzPool.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsPool.h"

#include <cstdint>
#include <vector>

using namespace TAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    RefPtr<IPool> pool = OpenFuzzPool(pData, uSize);
    if (!pool)
        return 0;
    std::vector<uint8_t> buffer;
    for (uint32_t h = 1; h < 64; ++h) {
        RefPtr<IBlock> block;
        if (pool->OpenBlock(block, h))
            continue;
        uint32_t uBlockSize = block->GetSize();
        if (uBlockSize > (1u << 22))
            continue;
        buffer.resize(uBlockSize);
        if (uBlockSize)
            block->Read(0, buffer.data(), uBlockSize);
        // Growing and shrinking must keep the pool consistent or fail cleanly.
        block->SetSize(uBlockSize + 3000);
        block->SetSize(uBlockSize / 2);
        block.Reset();
        if (h % 3 == 0)
            pool->DeleteBlock(h);
    }
    uint32_t uNew = 0;
    if (!pool->NewHandle(uNew)) {
        RefPtr<IBlock> block;
        if (!pool->OpenBlock(block, uNew))
            block->SetSize(5000);
    }
    pool->Flush();
    return 0;
}
