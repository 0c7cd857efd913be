// Tests of object property overrides: packed deposition settings with their defaults, deposition types, z clip, alpha reference and particle systems.
#include "Orb/World/GameObject.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ObjectAppearance.h"
#include "support/WorldFixture.h"

#include <string>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// The object m_p has the components for custom data, particles and alpha reference, while m_pBare
// has none of them and shows what each call does without its storage.
class GameObjectOverrides : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        TEST::WorldFixture::SetUp();
        m_p = Make(MakeClass("Decal", ORB::cfComponentCustomData | ORB::cfParticles | ORB::cfAlphaRefAnim), Point(1, 1));
        m_pBare = Make(MakeClass("Bare"), Point(1, 1));
    }
    void TearDown() override
    {
        // The list of deposition types is global, so it is cut back to its first entry, the one
        // that stands for no deposition.
        ORB::GetDepositionTypes().resize(1);
        TEST::WorldFixture::TearDown();
    }
    Obj* m_p = nullptr;
    Obj* m_pBare = nullptr;
};

TEST_F(GameObjectOverrides, FreshBlocksReadTheDefaults)
{
    int32_t a, b, c, d;
    // Nothing has been stored yet, so each getter has to put its default in place of an empty
    // field.
    EXPECT_EQ(m_p->GetDepositionScale(), 10);
    m_p->GetDepositionFade(a, b, c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({40, 60, 10}));
    m_p->GetDepositionAlpha(a, b);
    EXPECT_EQ(std::vector<int32_t>({a, b}), std::vector<int32_t>({60, 40}));
    m_p->GetDepositionNoise(a, b, c, d);
    EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({10, 0, 1, 10}));
    EXPECT_EQ(m_p->GetDepositionAxis(), Point(0, 0, 4096));
    // Without the block: zeros, but alpha and noise still give their defaults.
    EXPECT_EQ(m_pBare->GetDepositionScale(), 0);
    // The variables still hold 10, 0 and 1 from the noise call above, so the zeros expected here
    // prove that the getter writes its outputs even without a block.
    m_pBare->GetDepositionFade(a, b, c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({0, 0, 0}));
    m_pBare->GetDepositionAlpha(a, b);
    EXPECT_EQ(std::vector<int32_t>({a, b}), std::vector<int32_t>({60, 40}));
    EXPECT_EQ(m_pBare->GetDepositionAxis(), Point(0, 0, 0));
    EXPECT_FALSE(m_pBare->SetCustomData(0, 5));
    m_pBare->m_gameFlags = 0;
    // There is no block to hold the z clip, yet the call still marks the visuals as dirty.
    m_pBare->SetZClip(9);
    EXPECT_TRUE(m_pBare->m_gameFlags & ORB::gofDirtyVisuals);
}

TEST_F(GameObjectOverrides, SettersOwnTheirBytesOnly)
{
    // A stored zero means that the scale was never set, so a real 0 needs a different stored
    // value; otherwise it would read back as the default of 10.
    m_p->SetDepositionScale(0);
    EXPECT_EQ(m_p->GetDepositionScale(), 0);  // stored as 1, not the default
    // Each setter gets different numbers, so a setter that wrote into a neighbour's bytes would
    // show up in one of the reads below.
    m_p->SetDepositionFade(5, 6, 7);
    m_p->SetDepositionAlpha(8, 9);
    int32_t a, b, c, d;
    m_p->GetDepositionFade(a, b, c);
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({5, 6, 7}));
    m_p->GetDepositionAlpha(a, b);
    EXPECT_EQ(std::vector<int32_t>({a, b}), std::vector<int32_t>({8, 9}));
    m_p->SetDepositionAxis(Point(4096, 0, 0));
    EXPECT_EQ(m_p->GetDepositionAxis(), Point(4096, 0, 0));
    m_p->GetDepositionFade(a, b, c);
    EXPECT_EQ(c, 7);  // the axis left the curve byte alone
    m_p->SetDepositionNoise(1, 2, 3, 4);
    m_p->GetDepositionNoise(a, b, c, d);
    EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({1, 2, 3, 4}));
    EXPECT_TRUE(m_p->GetComponentCustomData()->m_changed & 0x80);
    m_p->SetZClip(-300);
    // The value is negative and too large for a single byte, so both sign and width must survive
    // storing.
    EXPECT_EQ(m_p->GetZClip(), -300);
    EXPECT_TRUE(m_p->SetCustomData(9, 44));
    EXPECT_EQ(m_p->GetCustomData(9), 44);
    // The change mask marks slot 9 at bit 10, one above the slot's index.
    EXPECT_TRUE(m_p->GetComponentCustomData()->m_changed & (1u << 10));
}

TEST_F(GameObjectOverrides, AlphaReferenceRunsBetweenItsTimes)
{
    m_session.SetClocks(0, 5000, 5000);
    // The change starts at the clock's 5000 and ends at 6000. From 0 to 200 the halfway time 5500
    // gives 100, and after the end the value stays at 200.
    m_p->SetAlphaRef(200, 1000);
    EXPECT_TRUE(m_p->m_gameFlags & ORB::gofVisualAnim);
    EXPECT_EQ(m_p->GetAlphaRef(5500), 100);
    EXPECT_EQ(m_p->GetAlphaRef(6000), 200);
    EXPECT_EQ(m_p->GetAlphaRef(9000), 200);
    // With a duration of 0 the new value holds at once, so 5500 no longer gives a value in
    // between.
    m_p->SetAlphaRef(30, 0);
    EXPECT_EQ(m_p->GetAlphaRef(5500), 30);
    EXPECT_EQ(m_pBare->GetAlphaRef(5500), 0);
}

TEST_F(GameObjectOverrides, DepositionTypesByNameAndParticleSystems)
{
    ORB::GetDepositionTypes() = {{""}, {"Textures/Decals/mud.dds"}, {"Textures\\Decals\\snow.dds"}};
    struct Case {
        const char* szName;
        int32_t nIndex;
        const char* szTypeName;
    };
    // Names match any part of the path, and the first hit wins: "Decals" occurs in both paths and
    // gives 1. The name read back is the file part after the last slash of either kind. Unknown
    // names fall back to 0, which also clears the flag set by the case before.
    const Case cases[] = {{"snow", 2, "snow.dds"}, {"None", 0, "None"}, {"", 0, "None"}, {"lava", 0, "None"},
                          {"Decals", 1, "mud.dds"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_p->SetDepositionType(c.szName);
        std::string name;
        EXPECT_EQ(m_p->GetDepositionType(name), c.nIndex);
        EXPECT_EQ(name, c.szTypeName);
        EXPECT_EQ((m_p->m_gameFlags & ORB::gofDeposition) != 0, c.nIndex != 0);
    }
    ORB::g_nGxEnableDeposition.Set(0);
    m_p->SetDepositionType("snow");
    std::string name;
    // With deposition switched off the call changes nothing, so the index 1 left by the last case
    // remains.
    EXPECT_EQ(m_p->GetDepositionType(name), 1);
    ORB::g_nGxEnableDeposition.Set(1);

    // No particle-system definitions are loaded: only the empty name succeeds.
    EXPECT_FALSE(m_p->SetParSystem(TAV::StrID("Sparks")));
    // The name is stored even though the call reported failure.
    EXPECT_EQ(m_p->GetParSystem(), TAV::StrID("Sparks"));
    EXPECT_TRUE(m_p->SetParSystem(TAV::StrID()));
    EXPECT_FALSE(m_pBare->SetParSystem(TAV::StrID()));
}

// Two systems, one on the game clock; the frame in build is at game time 4000 and real time 9000.
class TwoParticleSystems final : public ORB::IParticleServices {
public:
    bool FindParticleSystem(TAV::StrID name, uint32_t& uFlags) override
    {
        if (name == TAV::StrID("Torch"))
            uFlags = ORB::kParticlesGameTimeAnimated | ORB::kParticlesEternal;
        else if (name == TAV::StrID("Smoke"))
            uFlags = ORB::kParticlesVanishing;
        else
            return false;
        return true;
    }
    // The two clocks give different times, so the start time stored by SetParSystem reveals which
    // one it read.
    int32_t GetFrameTime(bool bGameClock) override { return bGameClock ? 4000 : 9000; }
};

TEST_F(GameObjectOverrides, ParticleSystemPicksItsClockAndStartTime)
{
    TwoParticleSystems systems;
    ORB::GetEngineServices().SetParticles(&systems);
    struct Case {
        const char* szName;
        uint32_t uFlagsBefore;
        bool bResult;
        int32_t nStart;
        uint32_t uFlagsAfter;  // gofRealTimeAnim
    };
    // A system on the game clock clears gofRealTimeAnim and starts at 4000, and any other known
    // system sets the flag and starts at 9000. The empty name succeeds with a start of 0.
    const Case cases[] = {
        {"Torch", ORB::gofRealTimeAnim, true, 4000, 0},
        {"Smoke", 0, true, 9000, ORB::gofRealTimeAnim},
        // An unknown name leaves the clock as it was and starts at 0.
        {"Sparks", ORB::gofRealTimeAnim, false, 0, ORB::gofRealTimeAnim},
        {"", 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_p->m_gameFlags = (m_p->m_gameFlags & ~ORB::gofRealTimeAnim) | c.uFlagsBefore;
        // Slot 0 receives the start time. The 77 put there first shows that a start of 0 is really
        // written and not just left over.
        m_p->SetCustomData(0, 77);
        EXPECT_EQ(m_p->SetParSystem(TAV::StrID(c.szName)), c.bResult);
        EXPECT_EQ(m_p->GetParSystem(), TAV::StrID(c.szName));
        EXPECT_EQ(m_p->GetCustomData(0), c.nStart);
        EXPECT_EQ(m_p->m_gameFlags & ORB::gofRealTimeAnim, c.uFlagsAfter);
    }
    EXPECT_FALSE(m_pBare->SetParSystem(TAV::StrID("Torch")));
    // The services hold a pointer to the local systems, so it is taken back before they go out of
    // scope.
    ORB::GetEngineServices().SetParticles(nullptr);
}

}  // namespace
