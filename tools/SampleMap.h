// The sample map fixture: a 129 x 129 map folder and a delta folder against it, written through the terrain's own writers.
#pragma once

#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace TOOLS {

// data/maps of the checkout, searched upwards from the working folder and from the executable;
// empty when not found.
inline std::filesystem::path FindSampleMapsFolder()
{
    namespace fs = std::filesystem;
    for (fs::path start : {fs::current_path(), fs::read_symlink("/proc/self/exe").parent_path()})
        for (fs::path p = start; !p.empty() && p != p.root_path(); p = p.parent_path())
            if (fs::exists(p / "data/maps/sample/mapdata.lua"))
                return p / "data/maps";
    return {};
}

// The movement map, one character per 300-unit tile (4 x 4 pass cells): '#' forced impassable.
// A wall across the map at tile rows 12 and 13 with one corridor through it, tiles 14 and 15
// wide, lined by walls from row 10 to row 15.
inline const char* const kMovementMapPicture[32] = {
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", ".............#..#...............", ".............#..#...............",
    "##############..################", "##############..################", ".............#..#...............",
    ".............#..#...............", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................",
};

// Writes "<szFolder>/": a flat 33 x 33 map (mapdata.lua, height.grid, type.grid) whose
// impassable.grid is drawn from kMovementMapPicture.
inline const char* WriteMovementMap(const std::string& folder, const char* (*pfnWriteText)(const std::string&, const char*))
{
    if (const char* szErr = TAV::FS::CreateFolder(folder.c_str()))
        return szErr;
    if (const char* szErr = pfnWriteText(folder + "/mapdata.lua",
                                         "mapdata = {\n\tWidth = 33,\n\tHeight = 33,\n\tBaseLayer = \"Grass\",\n}\n"))
        return szErr;
    ORB::Terrain t;
    if (const char* szErr = t.Init(33, 33))
        return szErr;
    t.ClearAll();
    for (int i = 0; i < 33 * 33; ++i)
        t.m_pHeightMap[i] = 1000;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (kMovementMapPicture[y][x] == '#')
                for (int j = 0; j < 4; ++j)
                    t.m_pForceImpassMap->FillRowSpan(true, uint32_t(4 * x), uint32_t(4 * x + 3), uint32_t(4 * y + j));
    if (const char* szErr = t.SaveHeightMap((folder + "/height.grid").c_str(), nullptr))
        return szErr;
    if (const char* szErr = t.SaveTypeMap((folder + "/type.grid").c_str()))
        return szErr;
    return t.SaveForcedImpassableMap((folder + "/impassable.grid").c_str());
}

// Writes "<szSample>/" (mapdata.lua, height.grid, a 33 x 33 water_height.grid, type.grid and the
// three bit-grid files) and "<szDelta>/" (mapdata.lua, height.grid as differences to the sample's,
// type.grid) into the global file system, and the movement map into "<szMovement>/" when given.
// Deterministic: the same bytes on every run.
inline const char* WriteSampleMaps(const char* szSample, const char* szDelta, const char* szMovement = nullptr)
{
    const std::string sample(szSample), delta(szDelta);
    const char* (*WriteText)(const std::string&, const char*) = [](const std::string& path,
                                                                     const char* szText) -> const char* {
        TAV::RefPtr<TAV::IBlock> pBlock;
        if (const char* szErr = TAV::FS::Open(pBlock, path.c_str(), 0x2E))
            return szErr;
        const uint32_t uLen = uint32_t(strlen(szText));
        if (const char* szErr = pBlock->SetSize(uLen))
            return szErr;
        if (const char* szErr = pBlock->Write(0, szText, uLen))
            return szErr;
        return pBlock->Flush();
    };
    const char* szMapData = "mapdata = {\n\tWidth = 129,\n\tHeight = 129,\n\tBaseLayer = \"Grass\",\n}\n";
    for (const std::string* pFolder : {&sample, &delta}) {
        if (const char* szErr = TAV::FS::CreateFolder(pFolder->c_str()))
            return szErr;
        if (const char* szErr = WriteText(*pFolder + "/mapdata.lua", szMapData))
            return szErr;
    }

    ORB::Terrain t;
    if (const char* szErr = t.Init(129, 129))
        return szErr;
    t.ClearAll();
    // A hill around vertex (40, 40) and a valley around (90, 90) on ground at 1000, and a shore
    // falling from row 122 to the bottom edge (120 a row) between columns 4 and 124 (fading out
    // over the 8 columns at each end).
    for (int y = 0; y < 129; ++y) {
        for (int x = 0; x < 129; ++x) {
            const int nHill = 625 - ((x - 40) * (x - 40) + (y - 40) * (y - 40));
            const int nValley = 400 - ((x - 90) * (x - 90) + (y - 90) * (y - 90));
            int h = 1000;
            if (nHill > 0)
                h += nHill * 4;
            if (nValley > 0)
                h -= nValley * 2;
            if (y > 122)
                h -= (y - 122) * 120 * std::clamp(std::min(x - 4, 124 - x), 0, 8) / 8;
            t.m_pHeightMap[y * 129 + x] = uint16_t(h);
        }
    }
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            t.m_pTypeMap[y * 128 + x] = uint8_t(t.m_pHeightMap[y * 129 + x] > 2000 ? 2 : t.m_pHeightMap[y * 129 + x] < 1000 ? 1 : 0);
    // Water at 900 over the valley and, as the sea meets an island's map, along the bottom edge
    // over the shore (rows 31 and 32, columns 2 to 30), on a 33 x 33 grid that loading resamples
    // to 65 x 65 (each value spread to its neighbours).
    std::vector<uint16_t> water(33 * 33, 0);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            if ((x * 4 - 90) * (x * 4 - 90) + (y * 4 - 90) * (y * 4 - 90) < 300 || (y >= 31 && x >= 2 && x <= 30))
                water[y * 33 + x] = 900;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            if ((x - 360) * (x - 360) + (y - 360) * (y - 360) < 3000)
                t.m_pWaterPassMap->Set(x, y, true);
    for (int y = 100; y < 140; ++y)
        t.m_pForcePassMap->FillRowSpan(true, 60, 200, uint32_t(y));
    for (int y = 20; y < 24; ++y)
        t.m_pForceImpassMap->FillRowSpan(true, 0, 511, uint32_t(y));

    const char* szErr = nullptr;
    auto Step = [&szErr](const char* szStep) {
        if (!szErr)
            szErr = szStep;
    };
    Step(t.SaveHeightMap((sample + "/height.grid").c_str(), nullptr));
    Step(ORB::Terrain::WriteGridFile((sample + "/water_height.grid").c_str(), water.data(), int(water.size() * 2)));
    Step(t.SaveTypeMap((sample + "/type.grid").c_str()));
    Step(ORB::Terrain::SaveBitGridFile((sample + "/passable_water.grid").c_str(), t.m_pWaterPassMap));
    Step(t.SaveForcedPassableMap((sample + "/passable.grid").c_str()));
    Step(t.SaveForcedImpassableMap((sample + "/impassable.grid").c_str()));
    if (szErr)
        return szErr;

    // The delta map: the hill raised, a trench cut, a tall peak.
    for (int y = 30; y < 50; ++y)
        for (int x = 30; x < 50; ++x)
            t.m_pHeightMap[y * 129 + x] = uint16_t(t.m_pHeightMap[y * 129 + x] + 700);
    for (int x = 0; x < 129; ++x)
        t.m_pHeightMap[64 * 129 + x] = 200;
    t.m_pHeightMap[40 * 129 + 40] = 35000;
    for (int x = 0; x < 128; ++x)
        t.m_pTypeMap[64 * 128 + x] = 3;
    Step(t.SaveHeightMap((delta + "/height.grid").c_str(), (sample + "/height.grid").c_str()));
    Step(t.SaveTypeMap((delta + "/type.grid").c_str()));
    if (szMovement)
        Step(WriteMovementMap(szMovement, WriteText));
    return szErr;
}

} // namespace TOOLS
