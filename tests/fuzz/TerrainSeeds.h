// Seeds of the terrain fuzz targets: the raw files of the sample map, written into a temporary folder by the fixture's writer.
#pragma once
#include "FuzzReplay.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "tools/SampleMap.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace FUZZ {

// Writes the sample folders into a new temporary folder and leaves that folder as the global file
// system; the caller clears the file system and removes the folder.
inline std::filesystem::path WriteSampleMapsToTemp()
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("terrainseeds-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    TAV::RegisterPageCodecs();
    TAV::RefPtr<TAV::IFileSystem> pFS;
    TAV::CreateWinFS((dir.string() + "/").c_str(), pFS);
    TAV::FS::SetGlobalFS(pFS);
    TOOLS::WriteSampleMaps("sample", "sample_delta");
    return dir;
}

// The stored bytes (still page-compressed) of the named files of the sample folder.
inline std::vector<std::vector<uint8_t>> SampleMapFiles(std::initializer_list<const char*> names)
{
    namespace fs = std::filesystem;
    const fs::path dir = WriteSampleMapsToTemp();
    TAV::FS::SetGlobalFS(nullptr);
    std::vector<std::vector<uint8_t>> files;
    for (const char* szName : names)
        files.push_back(TEST::ReadWholeFileBytes(dir / "sample" / szName));
    fs::remove_all(dir);
    return files;
}

// A block over the input, decoded like a file the engine opens when it starts with a codec tag.
inline TAV::RefPtr<TAV::IBlock> DecodedInput(std::vector<uint8_t>& bytes)
{
    TAV::RegisterPageCodecs();
    TAV::RefPtr<TAV::IBlock> pRaw, pDecoded;
    TAV::CreateStaticMemBlock(pRaw, bytes.data(), uint32_t(bytes.size()));
    if (TAV::FS::UnwrapCodec(pRaw, pDecoded) || !pDecoded)
        return nullptr;
    return pDecoded;
}

} // namespace FUZZ
