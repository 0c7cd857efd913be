// The sample skies: for each a panorama of 8:1 ("<path>.dds", the wall's four quarters side by side), a cap ("<path>.top.dds") and the cube map the water reflects ("<path>.cube.dds"), uncompressed 32-bit DDS files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Gx/Device/gxTextureFormat.h"
#include "SampleAssets.h"
#include "Tav/Core/crHash.h"

namespace SAMPLE {

// B, G, R, A bytes with the full chain of levels (samplers that filter between levels read them
// all), each level from the colour function at its texels' full-size coordinates.
std::vector<uint8_t> Dds32(uint32_t uWidth, uint32_t uHeight, const std::function<uint32_t(uint32_t, uint32_t)>& color)
{
    uint32_t uLevels = 1;
    while ((uWidth >> (uLevels - 1)) > 1 || (uHeight >> (uLevels - 1)) > 1)
        ++uLevels;
    uint32_t header[32] = {};
    header[0] = 0x20534444;  // "DDS "
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000;  // caps, height, width, pitch, pixel format, levels
    header[3] = uHeight;
    header[4] = uWidth;
    header[5] = uWidth * 4;
    header[7] = uLevels;
    header[19] = 32;    // pixel format size
    header[20] = 0x41;  // RGB with alpha
    header[22] = 32;
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = 0x1000 | 0x8 | 0x400000;  // texture, complex, with levels
    std::vector<uint8_t> bytes(sizeof(header));
    std::memcpy(bytes.data(), header, sizeof(header));
    for (uint32_t l = 0; l < uLevels; ++l) {
        const uint32_t w = std::max(uWidth >> l, 1u), h = std::max(uHeight >> l, 1u);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t c = color(x << l, y << l);
                bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
            }
    }
    return bytes;
}

namespace {

uint32_t Mix(uint32_t a, uint32_t b, uint32_t num, uint32_t den)
{
    uint32_t out = 0xFF000000;
    for (int s = 0; s < 24; s += 8) {
        const uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
        out |= ((ca * (den - num) + cb * num) / den) << s;
    }
    return out;
}

void PutLE32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// The texture manager knows a DDS by its header cache: "BinAssets/<name>.hdrbin" (a name table,
// sorted by hash) and its ".headers" records (height, width, levels, format, data offset, flags).
bool WriteTextureHeaderCache(const std::filesystem::path& root, const std::string& sCache,
                             const std::vector<std::pair<std::string, std::vector<int32_t>>>& files)
{
    struct Entry {
        uint32_t uHash, uOffset, uValue;
    };
    std::vector<Entry> entries;
    std::string sPool;
    std::vector<uint8_t> headers;
    PutLE32(headers, 0x54484452);  // "RDHT"
    PutLE32(headers, 0);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& sName = files[i].first;
        entries.push_back({TAV::HashXX32(sName.data(), sName.size(), 0x12345678), uint32_t(sPool.size()), uint32_t(i)});
        sPool += sName;
        sPool += '\0';
        for (int32_t v : files[i].second)
            PutLE32(headers, uint32_t(v));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.uHash < b.uHash; });
    std::vector<uint8_t> table;
    PutLE32(table, 0x53535620);  // "SSV "
    PutLE32(table, 0);
    PutLE32(table, uint32_t(entries.size()));
    table.resize(32);
    for (const Entry& e : entries)
        PutLE32(table, e.uHash);
    for (const Entry& e : entries)
        PutLE32(table, e.uOffset);
    for (const Entry& e : entries)
        PutLE32(table, e.uValue);
    table.insert(table.end(), sPool.begin(), sPool.end());
    return WriteAssetFile(root, "BinAssets/" + sCache + ".hdrbin", table) &&
           WriteAssetFile(root, "BinAssets/" + sCache + ".hdrbin.headers", headers);
}

int32_t LevelCount(uint32_t w, uint32_t h)
{
    int32_t n = 1;
    while ((w >> (n - 1)) > 1 || (h >> (n - 1)) > 1)
        ++n;
    return n;
}

namespace {

constexpr uint32_t kCubeSide = 32;

// The cube map the water reflects ("<path>.cube.dds"): six square faces in the order +X, -X, +Y,
// -Y, +Z, -Z, each with its levels. The faces' y axis is the sky's up: the zenith colour
// straight up, the horizon's level with the eye, the ground haze below it.
std::vector<uint8_t> SkyCube(const SampleSky& sky)
{
    std::vector<uint8_t> out;
    for (int32_t nFace = 0; nFace < 6; ++nFace) {
        const auto color = [&](uint32_t x, uint32_t y) {
            const float s = 2.0f * (float(x) + 0.5f) / float(kCubeSide) - 1.0f;
            const float t = 2.0f * (float(y) + 0.5f) / float(kCubeSide) - 1.0f;
            const float aDir[6][3] = {{1.0f, -t, -s}, {-1.0f, -t, s}, {s, 1.0f, t},
                                      {s, -1.0f, -t}, {s, -t, 1.0f}, {-s, -t, -1.0f}};
            const float* d = aDir[nFace];
            const float fUp = d[1] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (fUp < 0.0f)
                return sky.m_uHaze;
            return Mix(sky.m_uHorizon, sky.m_uZenith, uint32_t(fUp * 256.0f), 256);
        };
        std::vector<uint8_t> face = Dds32(kCubeSide, kCubeSide, color);
        if (out.empty()) {
            out.assign(face.begin(), face.begin() + 128);
            uint32_t uCaps2 = 0x200 | 0xFC00;  // a cube map with all six faces
            std::memcpy(&out[4 + 28 * 4], &uCaps2, 4);
        }
        out.insert(out.end(), face.begin() + 128, face.end());
    }
    return out;
}

bool WriteSky(const std::filesystem::path& root, const SampleSky& sky)
{
    constexpr uint32_t kW = 256, kH = 32;
    const std::string sPath = sky.m_szPath;
    // Top of the panorama (30 degrees up) to its foot (10 degrees down): the zenith colour to the
    // horizon's, the part below the horizon (the lowest quarter) the ground haze.
    auto side = [&](uint32_t, uint32_t y) {
        return y < kH * 3 / 4 ? Mix(sky.m_uZenith, sky.m_uHorizon, y, kH * 3 / 4) : sky.m_uHaze;
    };
    return WriteAssetFile(root, sPath + ".dds", Dds32(kW, kH, side)) &&
           WriteAssetFile(root, sPath + ".top.dds", Dds32(32, 32, [&](uint32_t, uint32_t) { return sky.m_uZenith; })) &&
           WriteAssetFile(root, sPath + ".cube.dds", SkyCube(sky));
}

}  // namespace

bool WriteSampleSkyTextures(const std::filesystem::path& root)
{
    std::vector<std::pair<std::string, std::vector<int32_t>>> files;
    for (const SampleSky& sky : kSampleSkies) {
        if (!WriteSky(root, sky))
            return false;
        files.push_back({std::string(sky.m_szPath) + ".dds", {32, 256, LevelCount(256, 32), GX::kFormatBGRA8, 128, 0}});
        files.push_back({std::string(sky.m_szPath) + ".top.dds", {32, 32, LevelCount(32, 32), GX::kFormatBGRA8, 128, 0}});
        // Flag 2: a cube map.
        files.push_back({std::string(sky.m_szPath) + ".cube.dds",
                         {int32_t(kCubeSide), int32_t(kCubeSide), LevelCount(kCubeSide, kCubeSide), GX::kFormatBGRA8, 128, 2}});
    }
    return WriteTextureHeaderCache(root, "sky", files);
}

}  // namespace SAMPLE
