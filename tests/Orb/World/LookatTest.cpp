// Tests of look-at targets: creation with default axes, the setters and the followed-object flag, removal and persistence.
#include "Orb/World/Lookat.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "support/CodeEntity.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

namespace {

using ORB::GameObject;
using ORB::LookatTarget;

class Lookat : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        // The base sets up the world first, as the class is registered in it.
        WorldFixture::SetUp();
        m_pClass = MakeClass("LookatThing");
    }
    GameObject* New() { return Make(m_pClass, TAV::Point(100, 100)); }
    // Destroys as the game does; the memory goes back when the map lets the garbage go.
    void Destroy(GameObject* pObject)
    {
        pObject->Destroy(false, nullptr);
        // Garbage is freed at the fourth flush, so fewer rounds would leave the object's memory,
        // and what is released with it, in place.
        for (int i = 0; i < 4; ++i)
            m_pMap->FlushGarbage();
    }
    ORB::ClassRecord* m_pClass = nullptr;
};

// A spot named szName on bone szBone whose transform translates by (x, y, z).
void AddAxisSpot(TEST::CodeEntity& entity, const char* szName, const char* szBone, float x, float y, float z)
{
    const int nSpot = entity.AddSpot(szName, TAV::Point(0, 0, 0));
    // The translation sits in elements 12 to 14 of the matrix, and the spot's axis is read from
    // there.
    TAV::Matrix44 m = TAV::Matrix44::Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    ORB::Entity::Attach& a = entity.Get()->m_Spots[size_t(nSpot)];
    // The spot stores indices into the shared name and transform tables, not the values, so each
    // value is looked up or added there first.
    a.SetNames(uint32_t(ORB::g_BoneNames.FindOrAdd(TAV::StrID(szBone), ORB::kMaxBoneNames)),
               uint32_t(ORB::g_SpotNames.FindOrAdd(TAV::StrID(szName), 2047)), 0);
    a.SetScaleTransform(100, uint32_t(ORB::g_SpotTransforms.FindOrAdd(m, 0xFFFFFF)));
}

TEST_F(Lookat, FirstTargetCreatesRegisteredDataWithDefaultAxes)
{
    const size_t uBefore = ORB::GetLookatDataCount();
    GameObject* pObject = New();
    // With false as the last argument a missing target is not created, and neither is the object's
    // look-at data.
    EXPECT_EQ(GameObject::FindLookatTarget(pObject, TAV::StrID("head"), false), nullptr);
    EXPECT_EQ(ORB::GetLookatDataCount(), uBefore);

    GameObject::SetLookatTarget(pObject, TAV::StrID("head"), 300, TAV::Point(150, 250));
    ASSERT_NE(ORB::GetLookatData(pObject), nullptr);
    EXPECT_TRUE(pObject->HasOwnEx());
    EXPECT_EQ(ORB::GetLookatDataCount(), uBefore + 1);
    LookatTarget* p = GameObject::FindLookatTarget(pObject, TAV::StrID("head"), false);
    ASSERT_NE(p, nullptr);
    // World units are scaled by 1/100, so 150 becomes 1.5. The point was given without a z, which
    // is stored as 0.
    EXPECT_FLOAT_EQ(p->m_Point[0], 1.5f);
    EXPECT_FLOAT_EQ(p->m_Point[1], 2.5f);
    EXPECT_FLOAT_EQ(p->m_Point[2], 0.0f);
    EXPECT_EQ(p->m_nDuration, 300);
    // A fixed point leaves the start time at -1, whereas following an object stores the game time.
    EXPECT_EQ(p->m_tStart, -1);
    EXPECT_EQ(p->m_bChanged, 1);
    // Without an entity to supply axes, a new target looks along +x with +z as up.
    const float kLook[3] = {1, 0, 0}, kUp[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p->m_Look[i], kLook[i]);
        EXPECT_EQ(p->m_Up[i], kUp[i]);
    }

    Destroy(pObject);
    EXPECT_EQ(ORB::GetLookatDataCount(), uBefore);
}

TEST_F(Lookat, AxesComeFromTheBonesSpots)
{
    TEST::CodeEntity entity("LookatEntity");
    AddAxisSpot(entity, "Lookat", "other", 0, 5, 0);   // another bone: ignored
    AddAxisSpot(entity, "Lookat", "head", 0, 3, 4);
    AddAxisSpot(entity, "Lookup", "head", 0, 0, 0);    // too short: the zero vector
    GameObject* pObject = New();
    pObject->m_pEntity = entity.Get();
    LookatTarget* p = GameObject::FindLookatTarget(pObject, TAV::StrID("head"), true);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->m_Look[0], 0.0f);
    // The translation (0, 3, 4) has length 5 and is normalised to (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(p->m_Look[1], 0.6f);
    EXPECT_FLOAT_EQ(p->m_Look[2], 0.8f);
    EXPECT_EQ(p->m_Up[0], 0.0f);
    // A spot that exists but is too short still replaces the default: z would be 1 if the default
    // up axis had been kept.
    EXPECT_EQ(p->m_Up[2], 0.0f);
    // The entity is a local of this test, so the object must let go of it before the fixture tears
    // the object down.
    pObject->m_pEntity = nullptr;
}

TEST_F(Lookat, FollowingMovesTheTargetFlag)
{
    GameObject* pLooker = New();
    GameObject* pB = New();
    m_session.SetClocks(0, 0, 4321);
    GameObject::SetLookatTargetObject(pLooker, TAV::StrID("head"), 2, 100, pB);
    LookatTarget* p = GameObject::FindLookatTarget(pLooker, TAV::StrID("head"), false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_pObject, pB);
    EXPECT_EQ(p->m_nSpot, 2);
    EXPECT_EQ(p->m_tStart, 4321);
    // The flag on the followed object marks that some target points at it, so its destruction
    // knows to look for followers.
    EXPECT_TRUE(pB->m_gameFlags & ORB::gofLookatTarget);

    // Setting a target again must cancel a removal that is still pending, or the new target would
    // vanish with the old request.
    p->m_bRemoveRequested = 1;
    GameObject::SetLookatTarget(pLooker, TAV::StrID("head"), 0, TAV::Point(0, 0, 0));
    // pLooker was the only follower, so turning its target to a fixed point takes the flag off pB.
    // The target itself is reused, so p stays valid.
    EXPECT_FALSE(pB->m_gameFlags & ORB::gofLookatTarget);
    EXPECT_EQ(p->m_pObject, nullptr);
    EXPECT_EQ(p->m_bRemoveRequested, 0);
}

TEST_F(Lookat, RemovalSwapsInTheLastTarget)
{
    GameObject* pObject = New();
    for (const char* sz : {"a", "b", "c"})
        GameObject::FindLookatTarget(pObject, TAV::StrID(sz), true);
    ORB::LookatData* pData = ORB::GetLookatData(pObject);
    ORB::LookatData::RemoveTarget(pData, &pData->m_Targets[0]);
    ASSERT_EQ(pData->m_Targets.size(), 2u);
    // The last target moves into the gap, so c, b remain. Order is not kept, and a pointer to the
    // last target no longer holds after a removal.
    EXPECT_STREQ(pData->m_Targets[0].m_Name.c_str(), "c");
    EXPECT_STREQ(pData->m_Targets[1].m_Name.c_str(), "b");
}

TEST_F(Lookat, DestroyingTheFollowedObjectRemovesItsTargetsEverywhere)
{
    GameObject* pA = New();
    GameObject* pB = New();
    GameObject* pTarget = New();
    GameObject* pOther = New();
    GameObject::SetLookatTargetObject(pA, TAV::StrID("head"), -1, 0, pTarget);
    GameObject::SetLookatTargetObject(pA, TAV::StrID("arm"), -1, 0, pOther);
    // The targets to remove are first and last on pA. Removing the first swaps this one into its
    // place, so a walk that stepped on after a removal would miss it.
    GameObject::SetLookatTargetObject(pA, TAV::StrID("eye"), -1, 0, pTarget);
    GameObject::SetLookatTargetObject(pB, TAV::StrID("head"), -1, 0, pTarget);
    pTarget->Destroy(false, nullptr);  // the flag removes at once, before the memory goes
    ASSERT_EQ(ORB::GetLookatData(pA)->m_Targets.size(), 1u);
    EXPECT_EQ(ORB::GetLookatData(pA)->m_Targets[0].m_pObject, pOther);
    // The data record stays on the object even when its last target is gone.
    EXPECT_TRUE(ORB::GetLookatData(pB)->m_Targets.empty());
}

// Writes the data to a memory block and reads it back into a fresh record.
struct RoundTrip {
    // Kept as a member so that Read opens the same block that Write filled.
    TAV::RefPtr<TAV::IBlock> m_pBlock;
    const char* Write(ORB::LookatData& data)
    {
        TAV::CreateMemBlock(m_pBlock, 256);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        if (const char* szErr = TAV::OpenPersistWriteStream(pStream, m_pBlock, TAV::ClassTag("test"), 1))
            return szErr;
        return data.Persist(pStream.Get());
    }
    const char* Read(ORB::LookatData& data)
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        if (const char* szErr = TAV::OpenPersistReadStream(pStream, m_pBlock, TAV::ClassTag("test")))
            return szErr;
        return data.Persist(pStream.Get());
    }
};

TEST_F(Lookat, PersistedOrderAndRoundTrip)
{
    ORB::LookatData saved;
    LookatTarget t;
    t.m_Name = TAV::StrID("neck");
    t.m_nSpot = 7;
    for (int i = 0; i < 3; ++i) {
        t.m_Point[i] = float(i + 1);
        t.m_Look[i] = float(10 + i);
        t.m_Up[i] = float(20 + i);
    }
    t.m_fMin1 = -1, t.m_fMin2 = -2, t.m_fMax1 = 1, t.m_fMax2 = 2;
    t.m_nDuration = 500;
    t.m_bChanged = 1;
    // The same target twice, to show that a repeated name is stored in a shorter form.
    saved.m_Targets = {t, t};
    RoundTrip trip;
    ASSERT_EQ(trip.Write(saved), nullptr);

    // count, then reference 'inva', spot, three rounds of point/look/up, limits, name.
    std::vector<uint8_t> bytes(trip.m_pBlock->GetSize());
    ASSERT_EQ(trip.m_pBlock->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    // Offsets count from the start of the block, so the data begins at 12, behind the stream
    // header.
    auto word = [&](size_t at) {
        uint32_t u;
        memcpy(&u, &bytes[at], 4);
        return u;
    };
    auto real = [&](size_t at) {
        float f;
        memcpy(&f, &bytes[at], 4);
        return f;
    };
    EXPECT_EQ(word(12), 2u);
    EXPECT_EQ(word(16), TAV::kTagNull);
    EXPECT_EQ(word(20), 7u);
    // The three vectors are interleaved by axis: x of point, look and up, then y of each, then z.
    const float kRounds[9] = {1, 10, 20, 2, 11, 21, 3, 12, 22};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(real(24 + 4 * size_t(i)), kRounds[i]) << i;
    const float kLimits[4] = {-1, -2, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(real(60 + 4 * size_t(i)), kLimits[i]) << i;
    EXPECT_EQ(bytes[76], 2);  // the name's first appearance
    // A target has 60 fixed bytes: 4 for the reference, 4 for the spot, 36 for the vectors and 16
    // for the limits. The name takes 9 bytes the first time and 5 when repeated.
    EXPECT_EQ(bytes.size(), 12u + 4u + (60u + 9u) + (60u + 5u));  // then the name by index

    ORB::LookatData loaded;
    ASSERT_EQ(trip.Read(loaded), nullptr);
    // Reading the targets also registers the record, which a freshly built one has not gone
    // through.
    EXPECT_TRUE(loaded.m_bRegistered);
    ASSERT_EQ(loaded.m_Targets.size(), 2u);
    // The second target is checked because its name had to be resolved from the index.
    const LookatTarget& r = loaded.m_Targets[1];
    EXPECT_STREQ(r.m_Name.c_str(), "neck");
    EXPECT_EQ(r.m_nSpot, 7);
    EXPECT_EQ(r.m_Up[2], 22.0f);
    EXPECT_EQ(r.m_fMax2, 2.0f);
    // Not stored: the reader's defaults.
    EXPECT_EQ(r.m_nDuration, -1);
    // The flag was 1 when saved, so the 0 here shows that it is not in the stream.
    EXPECT_EQ(r.m_bChanged, 0);
}

TEST_F(Lookat, ForgedCountsAreRefusedBeforeAllocating)
{
    // A negative count, and one far larger than the few bytes behind it could hold. Both must fail
    // on the count itself, before the list is sized.
    for (int32_t nCount : {-1, 1000000}) {
        SCOPED_TRACE(nCount);
        ORB::LookatData data;
        RoundTrip trip;
        TAV::CreateMemBlock(trip.m_pBlock, 64);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, trip.m_pBlock, TAV::ClassTag("test"), 1), nullptr);
            pStream->Persist(nCount);
        }
        EXPECT_EQ(trip.Read(data), TAV::g_szErrInvalidFormat);
        EXPECT_TRUE(data.m_Targets.empty());
    }
}

}  // namespace
