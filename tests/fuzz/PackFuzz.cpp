// Fuzz target: mounts arbitrary bytes as a pack, lists it recursively and reads every file.
#include "FuzzPool.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPool.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace TAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    RefPtr<IPool> pool = OpenFuzzPool(pData, uSize);
    if (!pool)
        return 0;
    bool bAccepted = CheckPackTree(pool.Get()) == nullptr;
    RefPtr<IFileSystem> pack;
    CreatePackFS(pack, pool);
    // Walk even packs the mount check refused: the walk itself must stay bounded and safe.
    RefPtr<FS::IEnum> e;
    if (FS::EnumSpecificFS(e, pack))
        return 0;
    std::vector<std::string> files;
    for (int n = 0; e->IsValid() && n < 10000; ++n) {
        if (!(e->GetAttributes() & FS::faDirectory))
            files.push_back(e->GetPath());
        if (e->Next())
            break;
    }
    e.Reset();
    std::vector<uint8_t> buffer;
    for (const std::string& sPath : files) {
        RefPtr<IBlock> block;
        if (pack->Open(block, sPath.c_str(), 0x11))
            continue;
        uint32_t uFileSize = block->GetSize();
        if (uFileSize > (1u << 22))
            continue;
        buffer.resize(uFileSize);
        if (uFileSize)
            block->Read(0, buffer.data(), uFileSize);
    }
    if (bAccepted) {
        RefPtr<IBlock> block;
        if (!pack->Open(block, "fuzz/new.txt", 0x0F) || !pack->CreateFolder("fuzz"))
            pack->Open(block, "fuzz/new.txt", 0x0F);
    }
    return 0;
}
