// mksampleassets: writes the sample game's meshes, material library, textures and cursors under its root, for build-time data.
//
//   mksampleassets ROOT [MAPFOLDER]
//
// Meshes go to ROOT/Meshes (the error placeholders to ROOT/CommonAssets/System), the material
// library to ROOT/BinAssets and the textures to ROOT/Textures/Sample, the cursors to
// ROOT/CommonAssets/UI with the debug-text font, the particle textures to ROOT/Textures/Particles and
// ROOT/Textures/Misc, the terrain textures to ROOT/Textures/Terrain, the skies to ROOT/Textures/Sky,
// the billboard atlas and its INI to ROOT/Textures/Billboards, the interface's images to
// ROOT/CommonAssets/UI, the water's textures to ROOT/Textures/Water; the sample map's flow map to
// MAPFOLDER when given.
// Exit codes: 0 success, 1 failure, 2 usage error.
#include <cstdio>
#include <fstream>

#include "SampleAssets.h"

namespace SAMPLE {

bool WriteAssetFile(const std::filesystem::path& root, const std::string& sName, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = root / sName;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "mksampleassets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace SAMPLE

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: mksampleassets ROOT [MAPFOLDER]\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::absolute(argv[1], ec);
    const bool bOk = SAMPLE::WriteSampleTextures(root) && SAMPLE::WriteSampleMaterials(root) && SAMPLE::WriteSampleMeshes(root) &&
                     SAMPLE::WriteSampleCursors(root) && SAMPLE::WriteSampleParticleTextures(root) &&
                     SAMPLE::WriteErrorPlaceholders(root) && SAMPLE::WriteSampleTerrainTextures(root) &&
                     SAMPLE::WriteDebugFont(root, ENGINE_DEBUG_FONT_FILE) && SAMPLE::WritePostProcessTextures(root) &&
                     SAMPLE::WriteSampleSkyTextures(root) && SAMPLE::WriteSampleBillboards(root) &&
                     SAMPLE::WriteSampleInterface(root) && SAMPLE::WriteSampleWaterTextures(root) &&
                     (argc < 3 || SAMPLE::WriteSampleWaterCurrent(std::filesystem::absolute(argv[2], ec)));
    return bOk ? 0 : 1;
}
