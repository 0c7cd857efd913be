// The sample game's generated assets: one writer per asset family, and the file helper they share.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SAMPLE {

// Writes the bytes to root/name, making the folders; false after printing the reason.
bool WriteAssetFile(const std::filesystem::path& root, const std::string& sName, const std::vector<uint8_t>& bytes);

// One "NUV" float record: position, normal, texture coordinates.
struct BoxVertex {
    float m_Position[3];
    float m_Normal[3];
    float m_UV[2];
};
static_assert(sizeof(BoxVertex) == 32);
// The box from lo to hi (metres, z up): six faces of four vertices with their own normals, each
// face's two triangles counter-clockwise seen from outside (right-handed axes).
void BuildBox(const float (&lo)[3], const float (&hi)[3], std::vector<BoxVertex>& vertices,
              std::vector<uint16_t>& indices);

// Each family writes its files under the game root; false after printing the reason.
bool WriteSampleMeshes(const std::filesystem::path& root);
bool WriteSampleMaterials(const std::filesystem::path& root);
bool WriteSampleTextures(const std::filesystem::path& root);
bool WriteSampleCursors(const std::filesystem::path& root);
bool WriteSampleParticleTextures(const std::filesystem::path& root);
// The terrain types' 64 x 64 textures under "Textures/Terrain/".
bool WriteSampleTerrainTextures(const std::filesystem::path& root);
// The static and animated error placeholders under "CommonAssets/System/".
bool WriteErrorPlaceholders(const std::filesystem::path& root);
// The debug-text font "CommonAssets/UI/courier.tga", drawn from the monospaced font file.
bool WriteDebugFont(const std::filesystem::path& root, const char* szFontFile);
// The sample interface's badge, sprite sheet (two 32 x 32 cells side by side) and frame (a
// 4-texel border round a transparent centre).
bool WriteSampleInterface(const std::filesystem::path& root);
inline const char* const kInterfaceBadge = "CommonAssets/UI/sample_badge.tga";
inline const char* const kInterfaceSprites = "CommonAssets/UI/sample_sprites.tga";
inline const char* const kInterfaceFrame = "CommonAssets/UI/sample_frame.tga";
struct SampleInterfaceColors {
    uint32_t m_uBadge = 0xFF00C0FF;
    uint32_t m_uSpriteFirst = 0xFF20C020;
    uint32_t m_uSpriteSecond = 0xFFFFFFFF;
    uint32_t m_uFrame = 0xFF80C0FF;
};
// The post-processing chain's noise texture.
bool WritePostProcessTextures(const std::filesystem::path& root);
inline const char* const kNoiseTexture = "Textures/Misc/noise_norm.tga";

// The names the families share with the entity descriptions.
inline const char* const kHouseTexture = "Textures/Sample/house.tga";
inline const char* const kTreeTexture = "Textures/Sample/tree.tga";
// The particle sprite sheet (2 x 2 soft dots) and the overdraw texture.
inline const char* const kParticleSheet = "Textures/Particles/softdot.tga";
inline const char* const kParticleOverdraw = "Textures/Misc/particles_overdraw.dds";
// The terrain types of the sample's TerrainTextures table in type order, each one plain colour
// (0xAARRGGBB): green grass on the plain, yellow sand in the valley, blue rock on the hill.
struct SampleTerrainType {
    const char* m_szTexture;
    uint32_t m_uColor;
};
inline const SampleTerrainType kSampleTerrainTypes[3] = {{"Textures/Terrain/grass.tga", 0xFF30A030},
                                                         {"Textures/Terrain/sand.tga", 0xFFC8C83C},
                                                         {"Textures/Terrain/rock.tga", 0xFF3048C8}};
// The sample skies (paths without extension, under "Textures/Sky/"): the panorama runs from the
// zenith colour at its top to the horizon colour, with the haze below the horizon; the cap is
// the zenith colour.
struct SampleSky {
    const char* m_szPath;
    uint32_t m_uZenith, m_uHorizon, m_uHaze;
};
inline const SampleSky kSampleSkies[2] = {{"Textures/Sky/sample/day", 0xFF2060D0, 0xFF90C0F0, 0xFFA0B0C0},
                                          {"Textures/Sky/sample/dusk", 0xFFC04020, 0xFFF0A040, 0xFF806050}};
bool WriteSampleSkyTextures(const std::filesystem::path& root);

// An uncompressed 32-bit DDS (B, G, R, A) with its full chain of levels, each texel from the
// colour function (0xAARRGGBB) at its full-size coordinates; the number of levels of a size.
std::vector<uint8_t> Dds32(uint32_t uWidth, uint32_t uHeight, const std::function<uint32_t(uint32_t, uint32_t)>& color);
int32_t LevelCount(uint32_t w, uint32_t h);
// The header cache "BinAssets/<sCache>.hdrbin" (with its ".headers") of DDS files: each name with
// its height, width, levels, format, data offset and flags.
bool WriteTextureHeaderCache(const std::filesystem::path& root, const std::string& sCache,
                             const std::vector<std::pair<std::string, std::vector<int32_t>>>& files);

// The billboard atlas of distant objects with its normal and ambient-occlusion maps, and
// "Textures/Billboards/billboards.ini" giving the sample tree class the atlas's first sprite.
// The atlas holds 16 x 16 cells (each kind 8 yaw columns by 8 pitch rows, two kinds a row).
inline const char* const kBillboardAtlas = "Textures/Billboards/billboards.dds";
inline const char* const kBillboardNormals = "Textures/Billboards/billboards.norm.dds";
inline const char* const kBillboardAO = "Textures/Billboards/billboards.ao.dds";
inline const char* const kBillboardIni = "Textures/Billboards/billboards.ini";
// The tree's sprite: a green crown over a brown trunk.
inline constexpr uint32_t kBillboardTreeCrown = 0xFF2E8B3A;
inline constexpr uint32_t kBillboardTreeTrunk = 0xFF6B4A2A;
bool WriteSampleBillboards(const std::filesystem::path& root);

// The water: kWaterFrames wave frames "<prefix><i>.dds" (the heights as grey) with their normal
// maps "<prefix>norm_<i>.dds", looping over the sequence; the swell's normal map and the foam
// texture; their header cache "BinAssets/water.hdrbin". The names and the count are the
// renderer's defaults.
inline constexpr int32_t kWaterFrames = 64;
inline const char* const kWaterFramePrefix = "Textures/Water/Waves/water_";
inline const char* const kWaterPerlinTexture = "Textures/Water/perlin-noise.norm.dds";
inline const char* const kWaterFoamTexture = "Textures/Water/Foam.dds";
bool WriteSampleWaterTextures(const std::filesystem::path& root);
// The sample map's flow map "water-current.tga" in its folder: red and green the flow (0.5
// still), blue its strength.
bool WriteSampleWaterCurrent(const std::filesystem::path& mapFolder);

// The placeholders' magenta check.
inline const char* const kErrorTexture = "CommonAssets/System/error.tga";

}  // namespace SAMPLE
