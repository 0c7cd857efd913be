// Tests of the camera controller base: the attach and activate protocol, the shared type tag and the persisted locked flag.
#include "Orb/World/FrameController.h"
#include "Orb/World/FlyingCam.h"
#include "Orb/World/MaxCam.h"
#include "Orb/World/RtsCam.h"
#include "Orb/World/ThirdPersonCam.h"

#include "Tav/FS/fsBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the protocol's calls in order.
class ProtocolCam : public GX::FrameController {
public:
    void Activate() override { m_sCalls += "A"; }
    void Deactivate() override { m_sCalls += "D"; }
    void Update(float) override {}
    // One letter per call, so a single string comparison checks both the number of calls and their
    // order.
    std::string m_sCalls;
};

TEST(FrameController, AttachActivatesAndDetachDeactivates)
{
    GX::CameraFrame a, b;
    // Each row passes its steps to SetView in turn. Moving straight from one frame to another
    // activates again without a Deactivate between, and null on a detached controller calls
    // nothing.
    const struct {
        const char* szWhat;
        std::vector<GX::CameraFrame*> steps;
        const char* szCalls;
        GX::CameraFrame* pFinal;
    } kCases[] = {
        {"attach", {&a}, "A", &a},
        {"attach and detach", {&a, nullptr}, "AD", nullptr},
        {"attach again without a detach", {&a, &b}, "AA", &b},
        {"detach while detached", {nullptr, nullptr}, "", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        // A new controller for each row starts detached and with an empty log.
        ProtocolCam cam;
        for (GX::CameraFrame* p : c.steps)
            cam.SetView(p);
        EXPECT_EQ(cam.m_sCalls, c.szCalls);
        EXPECT_EQ(cam.GetView(), c.pFinal);
    }
}

TEST(FrameController, EveryKindSharesTheTagAndTheLock)
{
    GX::RtsCam rts;
    GX::MaxCam orbit;
    GX::ThirdPersonCam third;
    GX::FlyingCam flying;
    GX::FrameController* all[] = {&rts, &orbit, &third, &flying};
    for (GX::FrameController* p : all) {
        // The four kinds answer with the same tag, so the tag alone cannot tell which kind a
        // controller is.
        EXPECT_EQ(p->GetTypeTag(), TAV::ClassTag("fctl"));
        EXPECT_FALSE(p->IsLocked());
        p->Lock();
        EXPECT_TRUE(p->IsLocked());
        p->Unlock();
        EXPECT_FALSE(p->IsLocked());
    }
}

TEST(FrameController, PersistBaseKeepsTheLockAndDetachesOnRead)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 64);
    {
        // The inner scope releases the write stream before the block is measured and read back.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), 14), nullptr);
        ProtocolCam saved;
        saved.Lock();
        ASSERT_EQ(saved.PersistBase(pStream.Get()), nullptr);
    }
    // The stream header takes 12 bytes and the locked flag one; the view is not stored.
    EXPECT_EQ(pBlock->GetSize(), 12u + 1u);
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
    ProtocolCam loaded;
    GX::CameraFrame frame;
    // Attached before the read so that there is a view to drop. This call also accounts for the
    // single A in the log.
    loaded.SetView(&frame);
    ASSERT_EQ(loaded.PersistBase(pStream.Get()), nullptr);
    EXPECT_TRUE(loaded.IsLocked());
    EXPECT_EQ(loaded.GetView(), nullptr);
    EXPECT_EQ(loaded.m_sCalls, "A");  // detached without a Deactivate
    // Nothing more to read: the flag stays as it was.
    EXPECT_NE(loaded.PersistBase(pStream.Get()), nullptr);
    EXPECT_TRUE(loaded.IsLocked());
}

}  // namespace
