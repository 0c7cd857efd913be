// The sample cursors: the arrow "CommonAssets/UI/cursor.tga" with its hot-spot image and the wait cursor "CommonAssets/UI/waitcursor.tga".
#include "SampleAssets.h"
#include "SampleCursors.h"

namespace SAMPLE {

bool WriteSampleCursors(const std::filesystem::path& root)
{
    for (const auto& [sName, bytes] : SampleCursorFiles()) {
        if (!WriteAssetFile(root, sName, bytes))
            return false;
    }
    return true;
}

}  // namespace SAMPLE
