// Tests of the third-person camera controller: activation, following, the drawn frame with zoom, pan, roll and the collision adjustment, the pitch override, reset and its saved record.
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"
#include "Orb/World/ThirdPersonCam.h"
#include "Tav/Core/crTrig.h"
#include "Tav/FS/fsBlock.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using TAV::Point;

// The collision the camera reaches through the services record: records each call and moves the
// eye to a fixed point when one is set.
struct CollisionCall {
    Point eye, lookAt;
    int32_t nMinDistance, nMargin, nClearance;
};
std::vector<CollisionCall> g_CollisionCalls;
Point g_CollisionResult = TAV::ptInvalidPos;

bool RecordingCollision(Point& eye, const Point& lookAt, int32_t nMinDistance, int32_t nMargin, int32_t nClearance)
{
    g_CollisionCalls.push_back({eye, lookAt, nMinDistance, nMargin, nClearance});
    if (g_CollisionResult == TAV::ptInvalidPos || g_CollisionResult == eye)
        return false;
    eye = g_CollisionResult;
    return true;
}

class ThirdPersonFollow : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_session.SetClocks(0, 0, 1000);
        g_CollisionCalls.clear();
        g_CollisionResult = TAV::ptInvalidPos;
        ORB::GetEngineServices().SetCollideCamera(RecordingCollision);
    }
    void TearDown() override
    {
        ORB::GetEngineServices().SetCollideCamera(nullptr);
        m_cam.DetachObjects();
        WorldFixture::TearDown();
    }
    ORB::GameObject* Object(const Point& pt) { return Make(MakeClass(("F" + std::to_string(m_nClasses++)).c_str()), pt); }
    // The frame in world units.
    Point FramePos() const
    {
        return {int32_t(std::lround(m_frame.m_Translation[0] * 100)), int32_t(std::lround(m_frame.m_Translation[1] * 100)),
                int32_t(std::lround(m_frame.m_Translation[2] * 100))};
    }

    GX::ThirdPersonCam m_cam;
    GX::CameraFrame m_frame;
    int m_nClasses = 0;
};

TEST_F(ThirdPersonFollow, WithoutFollowedObjectsTheTimedValuesAreDrawn)
{
    m_frame.SetPosition({10, 0, 5});
    m_cam.SetView(&m_frame);
    m_cam.SetEye(Point(0, 0, 1000), 0);
    m_cam.SetLookAt(Point(1000, 0, 1000), 0);
    m_cam.Update(0.016f);
    EXPECT_EQ(FramePos(), Point(0, 0, 1000));
    EXPECT_NEAR(m_frame.m_Rotation[6], 1.0f, 1e-5f);  // forward along +x
    EXPECT_NEAR(m_frame.m_Rotation[5], 1.0f, 1e-5f);  // up is +z
    EXPECT_NEAR(m_frame.m_Rotation[1], 1.0f, 1e-5f);  // right = up x forward, as the frame's look-at makes it
    // Nothing is followed: the timed values are where the script put them.
    EXPECT_EQ(m_cam.GetEye(), Point(0, 0, 1000));
    EXPECT_EQ(m_cam.GetYaw(), 0);
    EXPECT_EQ(m_cam.GetPitch(), 0);
    EXPECT_EQ(m_cam.GetFollowPos(), TAV::ptInvalidPos);
}

TEST_F(ThirdPersonFollow, ZoomPanRollAndOffsetsShapeTheFrame)
{
    m_cam.SetView(&m_frame);
    m_cam.SetEye(Point(0, 0, 0), 0);
    m_cam.SetLookAt(Point(1000, 0, 0), 0);
    m_cam.m_bCollisionAdjust = false;
    struct Row {
        const char* szName;
        int32_t nZoom, nRoll;
        Point pan, eyeOffset, lookAtOffset;
        Point framePos;
    } aRows[] = {
        {"plain", 10000, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"half zoom", 5000, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {500, 0, 0}},
        {"double zoom", 20000, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-1000, 0, 0}},
        {"pan in the yaw frame", 10000, 0, {0, 300, 50}, {0, 0, 0}, {0, 0, 0}, {0, 300, 50}},
        {"eye offset", 10000, 0, {0, 0, 0}, {0, 0, 200}, {0, 0, 0}, {0, 0, 200}},
        {"look-at offset moves the zoomed eye", 5000, 0, {0, 0, 0}, {0, 0, 0}, {-1000, 0, 0}, {0, 0, 0}},
    };
    for (const Row& row : aRows) {
        SCOPED_TRACE(row.szName);
        m_cam.SetZoom(row.nZoom, 0);
        m_cam.SetRoll(row.nRoll, 0);
        m_cam.SetPan(row.pan, 0);
        m_cam.SetEyeOffset(row.eyeOffset, 0);
        m_cam.SetLookAtOffset(row.lookAtOffset, 0);
        m_cam.Update(0.016f);
        EXPECT_EQ(FramePos(), row.framePos);
    }
    // The pan turns with the yaw: looking along +y, a pan to the camera's left (+y) goes to -x.
    m_cam.SetZoom(10000, 0);
    m_cam.SetEyeOffset(Point(0, 0, 0), 0);
    m_cam.SetLookAtOffset(Point(0, 0, 0), 0);
    m_cam.SetLookAt(Point(0, 1000, 0), 0);
    m_cam.SetPan(Point(0, 300, 0), 0);
    m_cam.Update(0.016f);
    EXPECT_EQ(FramePos(), Point(-300, 0, 0));

    // A quarter roll lays the up vector on the side.
    m_cam.SetPan(Point(0, 0, 0), 0);
    m_cam.SetLookAt(Point(1000, 0, 0), 0);
    m_cam.SetRoll(90, 0);
    m_cam.Update(0.016f);
    EXPECT_NEAR(std::fabs(m_frame.m_Rotation[4]), 1.0f, 1e-5f);
    EXPECT_NEAR(m_frame.m_Rotation[5], 0.0f, 1e-5f);
}

TEST_F(ThirdPersonFollow, CollisionIsAskedWithTheConstantsAndShortensThePan)
{
    m_cam.SetView(&m_frame);
    m_cam.SetEye(Point(0, 0, 500), 0);
    m_cam.SetLookAt(Point(1000, 0, 500), 0);
    m_cam.SetPan(Point(0, 400, 0), 0);
    m_cam.Update(0.016f);
    ASSERT_EQ(g_CollisionCalls.size(), 1u);
    const CollisionCall& call = g_CollisionCalls[0];
    EXPECT_EQ(call.eye, Point(0, 400, 500));  // with the pan
    EXPECT_EQ(call.lookAt, Point(1000, 0, 500));  // without it
    EXPECT_EQ(call.nMinDistance, 10);
    EXPECT_EQ(call.nMargin, 0);
    EXPECT_EQ(call.nClearance, 30);
    // No move: the pan reaches the look-at whole.
    EXPECT_EQ(FramePos(), Point(0, 400, 500));
    EXPECT_NEAR(m_frame.m_Rotation[7], 0.0f, 1e-5f);

    // The eye pushed 300 forward: the look-at's pan shrinks to 100, the eye takes the result.
    g_CollisionResult = Point(300, 400, 500);
    m_cam.Update(0.016f);
    EXPECT_EQ(FramePos(), Point(300, 400, 500));
    const TAV::Vec3f f{m_frame.m_Rotation[6], m_frame.m_Rotation[7], m_frame.m_Rotation[8]};
    // The look-at is (1000, 100, 500): forward points from the eye toward it.
    EXPECT_NEAR(f.y / f.x, -300.0f / 700.0f, 1e-4f);

    m_cam.m_bCollisionAdjust = false;
    g_CollisionCalls.clear();
    m_cam.Update(0.016f);
    EXPECT_TRUE(g_CollisionCalls.empty());
}

TEST_F(ThirdPersonFollow, ActivationPlacesBehindTheFollowedObjectAndUpdateFollowsIt)
{
    ORB::GameObject* pObject = Object(Point(5000, 5000, 0));
    m_cam.AttachObject(pObject);
    m_cam.AttachObject(pObject);
    EXPECT_EQ(m_cam.m_Followed.size(), 1u);
    EXPECT_TRUE(m_cam.IsAttached(pObject));
    // A frame looking along +x: the camera stands behind the object, raised and pitched.
    GX::LookAt({0, 50, 10}, {10, 50, 10}, {0, 0, 1}, m_frame);
    m_cam.SetView(&m_frame);
    const Point lookAt = m_cam.GetLookAt(), eye = m_cam.GetEye();
    EXPECT_EQ(lookAt, Point(5000, 5000, 1800));
    EXPECT_NEAR(double(m_cam.GetPitch()), 720.0, 2.0);
    EXPECT_NEAR(double(TAV::Point::Dist(eye, lookAt)), 3500.0, 3.0);
    EXPECT_LT(eye.x, lookAt.x);
    EXPECT_NEAR(double(eye.y), 5000.0, 1.0);
    // Activation asks no collision of its own.
    EXPECT_TRUE(g_CollisionCalls.empty());

    // The object moves: the camera keeps its offset to it.
    pObject->SetPosImmediate(Point(6000, 5000, 0));
    m_cam.Update(0.016f);
    EXPECT_EQ(m_cam.GetLookAt(), Point(6000, 5000, 1800));
    EXPECT_EQ(m_cam.GetEye() - m_cam.GetLookAt(), eye - lookAt);
    EXPECT_EQ(g_CollisionCalls.size(), 1u);

    // Following off: the camera stays.
    m_cam.m_bFollowEnabled = false;
    pObject->SetPosImmediate(Point(7000, 5000, 0));
    m_cam.Update(0.016f);
    EXPECT_EQ(m_cam.GetLookAt(), Point(6000, 5000, 1800));
}

TEST_F(ThirdPersonFollow, TwoObjectsAreAveragedAndADeadOneIsDropped)
{
    ORB::GameObject* pA = Object(Point(1000, 1000, 0));
    ORB::GameObject* pB = Object(Point(1100, 1300, 100));
    m_cam.AttachObject(pA);
    m_cam.AttachObject(pB);
    EXPECT_EQ(m_cam.GetFollowPos(), Point(1050, 1150, 50));
    m_cam.SetView(&m_frame);
    pB->Destroy(false, nullptr);
    m_cam.Update(0.016f);
    ASSERT_EQ(m_cam.m_Followed.size(), 1u);
    EXPECT_EQ(m_cam.m_Followed[0], pA);
    EXPECT_EQ(m_cam.GetLookAt(), Point(1000, 1000, 1800));
    m_cam.DetachObjects();
    EXPECT_FALSE(m_cam.IsAttached(pA));
}

TEST_F(ThirdPersonFollow, ThePitchOverrideJumpsOrReturnsStepByStep)
{
    ORB::GameObject* pObject = Object(Point(1000, 1000, 0));
    m_cam.AttachObject(pObject);
    m_cam.SetView(&m_frame);
    m_cam.OverrideDefaultPitch(1800, true);
    EXPECT_EQ(m_cam.m_nPitch, 1800);
    EXPECT_FALSE(m_cam.m_bPitchResetting);
    EXPECT_EQ(m_cam.DistanceAtPitch(1800), 3500);

    // Cleared without immediacy: the pitch returns to 720 over the frames, a tenth of a large
    // difference at a time and at most 10 of a small one.
    m_cam.OverrideDefaultPitch(GX::kNoPitchOverride, false);
    EXPECT_TRUE(m_cam.m_bPitchResetting);
    m_cam.Update(1.0f / 60);
    EXPECT_EQ(m_cam.m_nPitch, 1800 - 108);
    int nFrames = 1;
    while (m_cam.m_bPitchResetting && nFrames < 1000) {
        m_cam.Update(1.0f / 60);
        ++nFrames;
    }
    EXPECT_EQ(m_cam.m_nPitch, 720);
    EXPECT_GT(nFrames, 20);
    EXPECT_LT(nFrames, 100);

    // The same default again starts no return.
    m_cam.OverrideDefaultPitch(720, false);
    EXPECT_FALSE(m_cam.m_bPitchResetting);
}

TEST_F(ThirdPersonFollow, AlignBehindCharacterFacesAlongItsAngle)
{
    ORB::GameObject* pObject = Object(Point(4000, 4000, 0));
    pObject->SetAngle(5400, 0, 0);  // facing +y
    m_cam.AttachObject(pObject);
    m_cam.AlignBehindCharacter();
    const Point eye = m_cam.GetEye(), lookAt = m_cam.GetLookAt();
    EXPECT_EQ(lookAt, Point(4000, 4000, 1800));
    EXPECT_LT(eye.y, lookAt.y);
    EXPECT_NEAR(double(eye.x), 4000.0, 1.0);
    EXPECT_GT(eye.z, lookAt.z);
    EXPECT_EQ(m_cam.m_Spring.m_Pos, lookAt);
    EXPECT_EQ(m_cam.m_Spring.m_Target, TAV::ptInvalidPos);
}

TEST_F(ThirdPersonFollow, ResetKeepsTheRollOffsetAndTurnFlags)
{
    m_cam.AttachObject(Object(Point(10, 10, 0)));
    m_cam.SetZoom(5000, 0);
    m_cam.SetEye(Point(1, 2, 3), 0);
    m_cam.SetRollOffset(7, 0);
    m_cam.m_bTurned = true;
    m_cam.m_bCollisionAdjust = false;
    m_cam.m_uControllerMask = 3;
    m_cam.OverrideDefaultPitch(100, true);
    m_cam.Reset();
    EXPECT_TRUE(m_cam.m_Followed.empty());
    EXPECT_EQ(m_cam.GetZoom(), 10000);
    EXPECT_EQ(m_cam.GetEye(), Point(0, 0, 0));
    EXPECT_EQ(m_cam.GetRollOffset(), 7);
    EXPECT_TRUE(m_cam.m_bTurned);
    EXPECT_TRUE(m_cam.m_bCollisionAdjust);
    EXPECT_EQ(m_cam.m_uControllerMask, 0u);
    EXPECT_EQ(m_cam.m_nPitchOverride, GX::kNoPitchOverride);
    EXPECT_EQ(m_cam.m_nPitch, 720);
}

// Object references as their index in a table of the test.
std::vector<ORB::GameObject*> g_RefTable;

const char* PersistRefAsIndex(TAV::IPersistStream* pStream, ORB::GameObject*& pObject)
{
    int32_t n = -1;
    if (pStream->IsWriting())
        n = int32_t(std::find(g_RefTable.begin(), g_RefTable.end(), pObject) - g_RefTable.begin());
    if (const char* szErr = pStream->Persist(n))
        return szErr;
    if (!pStream->IsWriting())
        pObject = n >= 0 && n < int32_t(g_RefTable.size()) ? g_RefTable[n] : nullptr;
    return nullptr;
}

TEST_F(ThirdPersonFollow, SavedRecordKeepsFollowedObjectsPitchAndTimedValues)
{
    auto* pfnOld = ORB::g_pfnPersistGameObjectRef;
    ORB::g_pfnPersistGameObjectRef = PersistRefAsIndex;
    g_RefTable = {Object(Point(1, 1, 0)), Object(Point(2, 2, 0))};
    GX::ThirdPersonCam saved;
    saved.AttachObject(g_RefTable[1]);
    saved.AttachObject(g_RefTable[0]);
    saved.OverrideDefaultPitch(300, true);
    saved.SetZoom(8000, 500);
    saved.SetPan(Point(10, 20, 30), 1000);
    saved.SetRollOffset(-4, 0);
    saved.m_uControllerMask = 5;
    saved.m_bMouseControl = true;
    saved.m_fAutoRotate = 60;

    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 512);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), 14), nullptr);
        ASSERT_EQ(saved.Persist(pStream.Get()), nullptr);
    }
    GX::ThirdPersonCam loaded;
    loaded.AttachObject(g_RefTable[0]);  // replaced, not added to
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
        ASSERT_EQ(loaded.Persist(pStream.Get()), nullptr);
    }
    EXPECT_EQ(loaded.m_Followed, saved.m_Followed);
    EXPECT_EQ(loaded.m_nPitch, 300);
    EXPECT_EQ(loaded.m_nPitchOverride, 300);
    EXPECT_EQ(loaded.m_uControllerMask, 5u);
    EXPECT_TRUE(loaded.m_bMouseControl);
    for (int32_t nNow : {1000, 1250, 1500, 2000}) {
        m_session.SetClocks(0, 0, nNow);
        EXPECT_EQ(loaded.GetZoom(), saved.GetZoom());
        EXPECT_EQ(loaded.GetPan(), saved.GetPan());
    }
    EXPECT_EQ(loaded.GetRollOffset(), -4);
    // The turn rate and the spring are not stored.
    EXPECT_EQ(loaded.m_fAutoRotate, 0.0f);

    // A short record fails.
    {
        TAV::RefPtr<TAV::IBlock> pShort;
        TAV::CreateMemBlock(pShort, 64);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pShort, TAV::ClassTag("test"), 14), nullptr);
        bool bLocked = false;
        uint32_t nCount = 1;
        pStream->Persist(bLocked);
        pStream->Persist(nCount);
        pStream.Reset();
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pShort, TAV::ClassTag("test")), nullptr);
        EXPECT_NE(loaded.Persist(pStream.Get()), nullptr);
    }
    g_RefTable.clear();
    ORB::g_pfnPersistGameObjectRef = pfnOld;
}

TEST_F(ThirdPersonFollow, MouseTurnsTheCameraAboutTheFollowedObject)
{
    ORB::GameObject* pObject = Object(Point(5000, 5000, 0));
    m_cam.AttachObject(pObject);
    GX::LookAt({0, 50, 10}, {10, 50, 10}, {0, 0, 1}, m_frame);
    m_cam.SetView(&m_frame);
    const int32_t nYaw = m_cam.GetYaw();
    // An automatic turn of a quarter turn per second, over half a second: an eighth.
    m_cam.m_fAutoRotate = 5400;
    bool bMouse = true, bPad = true;
    m_cam.ControlStep(0.5f, bMouse, bPad);
    EXPECT_FALSE(bMouse);
    EXPECT_FALSE(bPad);
    EXPECT_NEAR(double(TAV::AngleNormalize(m_cam.GetYaw() - nYaw)), 2700.0, 10.0);
    // The turn keeps the pitch and the distance.
    EXPECT_NEAR(double(m_cam.GetPitch()), 720.0, 3.0);
    EXPECT_NEAR(double(TAV::Point::Dist(m_cam.GetEye(), m_cam.GetLookAt())), 3500.0, 3.0);
}

}  // namespace
