// The scene renderer the script functions see, answering material questions from the material manager's records.
#pragma once
#include <vector>

#include "Orb/World/EngineServices.h"

namespace GX {

// The shell's stand-in for the sky, the cube map and the projection offset, with the material
// answers the object functions read: a record's ten texture slots and its colour count (bits 30
// and 31 of the material word), then those of its sub-materials.
class MaterialSceneRenderer final : public ORB::ISceneRenderer {
public:
    GX::ISky* GetSky() override;
    void SetSkyCubemap(const char* szSkyPath) override;
    void SetProjectionOffset(float fX, float fY) override;
    // False (nothing appended) without a manager or for a name it does not hold.
    bool FindMaterial(TAV::StrID name, std::vector<ORB::MaterialInfo>& out) override;
};

// The process's one instance, which the shell installs.
MaterialSceneRenderer& GetMaterialSceneRenderer();

}  // namespace GX
