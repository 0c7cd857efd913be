// The realm's teardown and the empty terrain every realm starts with.
#include "Orb/World/Realm.h"

#include "Orb/World/Map.h"
#include "Orb/World/WalkableSurfaces.h"

namespace ORB {

namespace {

class EmptyTerrain final : public ITerrain {
public:
    int32_t GetMapWidth() const override { return 0; }
    int32_t GetMapHeight() const override { return 0; }
    int32_t GetHeight(const TAV::Point&) const override { return 0; }
    int32_t GetWaterHeight(const TAV::Point&) const override { return 0; }
    int32_t GetSurfaceHeight(const TAV::Point&) const override { return 0; }
};

}  // namespace

ITerrain* GetEmptyTerrain()
{
    static EmptyTerrain terrain;
    return &terrain;
}

Realm::~Realm()
{
    m_bClosing = true;
    WalkableSurfaces::Done(this);
    delete m_pMap;
}

}  // namespace ORB
