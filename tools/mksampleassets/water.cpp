// The sample water: a looping sequence of wave frames (heights as grey, and their normal maps), the Perlin normal map of the long swell, the foam texture, their header cache, and the sample map's flow map.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "Gx/Device/gxTextureFormat.h"
#include "Orb/ScriptLib/TgaWriter.h"
#include "SampleAssets.h"
#include "Tav/Core/crHash.h"
#include "Tav/FS/fsBlock.h"

namespace SAMPLE {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kWaveSide = 64;
constexpr uint32_t kPerlinSide = 128;
constexpr uint32_t kFoamSide = 64;
constexpr int32_t kCurrentSide = 64;

// One travelling wave over the tile: whole cycles across it (so the tile repeats) and whole
// cycles over the sequence (so the last frame runs into the first).
struct Wave {
    int32_t m_nKx, m_nKy;  // cycles across the tile
    int32_t m_nCycles;     // cycles over the sequence
    double m_fAmplitude, m_fPhase;
};
const Wave kWaves[] = {
    {2, 1, 1, 0.45, 0.0}, {-1, 3, 2, 0.30, 1.3}, {4, -2, 3, 0.16, 2.1}, {-3, -4, 2, 0.10, 4.0}, {6, 5, 4, 0.06, 0.7},
};

// The height (about -1 .. 1) and its slopes per tile width at (u, v) in [0, 1) of frame f / n.
void WaveAt(double u, double v, double t, double& h, double& dx, double& dy)
{
    h = dx = dy = 0.0;
    for (const Wave& w : kWaves) {
        const double a = 2.0 * kPi * (w.m_nKx * u + w.m_nKy * v - w.m_nCycles * t) + w.m_fPhase;
        h += w.m_fAmplitude * std::sin(a);
        dx += w.m_fAmplitude * 2.0 * kPi * w.m_nKx * std::cos(a);
        dy += w.m_fAmplitude * 2.0 * kPi * w.m_nKy * std::cos(a);
    }
}

uint8_t Byte(double f)
{
    return uint8_t(std::lround(std::clamp(f, 0.0, 1.0) * 255.0));
}

// A unit normal (x, y, z) packed as 0xAARRGGBB with x in red, y in green, z in blue.
uint32_t PackNormal(double x, double y, double z)
{
    const double len = std::sqrt(x * x + y * y + z * z);
    return 0xFF000000u | uint32_t(Byte(x / len * 0.5 + 0.5)) << 16 | uint32_t(Byte(y / len * 0.5 + 0.5)) << 8 |
           uint32_t(Byte(z / len * 0.5 + 0.5));
}

uint32_t Grey(double f)
{
    const uint32_t g = Byte(f);
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// Value noise over a lattice of nCells a side that wraps, smoothly interpolated; 0 .. 1.
double TiledNoise(double u, double v, int32_t nCells, uint32_t uSeed)
{
    const auto Lattice = [&](int32_t x, int32_t y) {
        const uint32_t a[3] = {uint32_t((x % nCells + nCells) % nCells), uint32_t((y % nCells + nCells) % nCells), uSeed};
        return double(TAV::HashXX32(a, sizeof(a), 0x9E3779B9u) & 0xFFFF) / 65535.0;
    };
    const double x = u * nCells, y = v * nCells;
    const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
    const auto Smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    const double fx = Smooth(x - x0), fy = Smooth(y - y0);
    const double top = Lattice(x0, y0) * (1.0 - fx) + Lattice(x0 + 1, y0) * fx;
    const double bottom = Lattice(x0, y0 + 1) * (1.0 - fx) + Lattice(x0 + 1, y0 + 1) * fx;
    return top * (1.0 - fy) + bottom * fy;
}

// Octaves of the noise, each twice as fine and half as strong; about 0 .. 1.
double Octaves(double u, double v, int32_t nCells, int32_t nOctaves, uint32_t uSeed)
{
    double f = 0.0, amplitude = 0.5, total = 0.0;
    for (int32_t i = 0; i < nOctaves; ++i) {
        f += amplitude * TiledNoise(u, v, nCells << i, uSeed + uint32_t(i));
        total += amplitude;
        amplitude *= 0.5;
    }
    return f / total;
}

bool WriteTga(const std::filesystem::path& root, const std::string& sName, const std::vector<uint8_t>& pixels, int32_t nSide)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    if (const char* szErr = ORB::SaveTga(pixels.data(), pBlock, nSide, nSide)) {
        std::fprintf(stderr, "mksampleassets: %s: %s\n", sName.c_str(), szErr);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes)) {
        std::fprintf(stderr, "mksampleassets: %s: cannot read the image back\n", sName.c_str());
        return false;
    }
    return WriteAssetFile(root, sName, bytes);
}

}  // namespace

bool WriteSampleWaterTextures(const std::filesystem::path& root)
{
    std::vector<std::pair<std::string, std::vector<int32_t>>> files;
    const auto Dds = [&](const std::string& sName, uint32_t uSide, const std::function<uint32_t(uint32_t, uint32_t)>& color) {
        files.push_back({sName, {int32_t(uSide), int32_t(uSide), LevelCount(uSide, uSide), GX::kFormatBGRA8, 128, 0}});
        return WriteAssetFile(root, sName, Dds32(uSide, uSide, color));
    };
    // The wave frames: the heights as grey (the colour frames) and their normals. The slopes are
    // per tile width; the tile spans a few metres, so they are flattened for the normals.
    for (int32_t f = 0; f < kWaterFrames; ++f) {
        const double t = double(f) / double(kWaterFrames);
        const std::string sFrame = std::string(kWaterFramePrefix) + std::to_string(f) + ".dds";
        const std::string sNormal = std::string(kWaterFramePrefix) + "norm_" + std::to_string(f) + ".dds";
        const auto Height = [t](uint32_t x, uint32_t y) {
            double h, dx, dy;
            WaveAt((x + 0.5) / kWaveSide, (y + 0.5) / kWaveSide, t, h, dx, dy);
            return Grey(h * 0.45 + 0.5);
        };
        const auto Normal = [t](uint32_t x, uint32_t y) {
            double h, dx, dy;
            WaveAt((x + 0.5) / kWaveSide, (y + 0.5) / kWaveSide, t, h, dx, dy);
            return PackNormal(-dx * 0.08, -dy * 0.08, 1.0);
        };
        if (!Dds(sFrame, kWaveSide, Height) || !Dds(sNormal, kWaveSide, Normal))
            return false;
    }
    // The swell: normals of a few octaves of tiled noise, slopes by central differences.
    const auto Swell = [](uint32_t x, uint32_t y) {
        const double e = 1.0 / kPerlinSide, u = (x + 0.5) * e, v = (y + 0.5) * e;
        const auto H = [](double a, double b) { return Octaves(a, b, 4, 4, 17); };
        const double dx = (H(u + e, v) - H(u - e, v)) / (2.0 * e), dy = (H(u, v + e) - H(u, v - e)) / (2.0 * e);
        return PackNormal(-dx * 0.12, -dy * 0.12, 1.0);
    };
    // The foam: bright blotches with thin gaps.
    const auto Foam = [](uint32_t x, uint32_t y) {
        const double n = Octaves((x + 0.5) / kFoamSide, (y + 0.5) / kFoamSide, 8, 3, 29);
        return Grey(std::clamp((n - 0.35) * 3.0, 0.15, 1.0));
    };
    if (!Dds(kWaterPerlinTexture, kPerlinSide, Swell) || !Dds(kWaterFoamTexture, kFoamSide, Foam))
        return false;
    return WriteTextureHeaderCache(root, "water", files);
}

bool WriteSampleWaterCurrent(const std::filesystem::path& mapFolder)
{
    // A slow drift across the map with a swirl round the lake's middle (0.7 of the map each way):
    // red and green the flow's x and y (0.5 still), blue its strength.
    std::vector<uint8_t> pixels(size_t(kCurrentSide) * kCurrentSide * 4);
    for (int32_t y = 0; y < kCurrentSide; ++y)
        for (int32_t x = 0; x < kCurrentSide; ++x) {
            const double u = (x + 0.5) / kCurrentSide - 0.7, v = (y + 0.5) / kCurrentSide - 0.7;
            const double swirl = 0.5 * std::exp(-(u * u + v * v) * 40.0);
            const double fx = 0.3 - v * swirl * 4.0, fy = 0.15 + u * swirl * 4.0;
            uint8_t* p = &pixels[(size_t(y) * kCurrentSide + size_t(x)) * 4];
            p[0] = 255;
            p[1] = Byte(fy * 0.5 + 0.5);
            p[2] = Byte(fx * 0.5 + 0.5);
            p[3] = 255;
        }
    return WriteTga(mapFolder, "water-current.tga", pixels, kCurrentSide);
}

}  // namespace SAMPLE
