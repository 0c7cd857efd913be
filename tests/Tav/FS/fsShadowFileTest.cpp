// Tests of the shadow file: reads see pending changes, rollback drops them and commit applies them.
#include "Tav/Core/crError.h"
#include "Tav/FS/fsShadowFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace TAV;

namespace {

// Reads the block itself, without the shadow file, so it shows what has really reached the target.
std::string Contents(IBlock* p)
{
    std::string s(p->GetSize(), '\0');
    if (!s.empty())
        p->Read(0, s.data(), uint32_t(s.size()));
    return s;
}

// Reads the file from its start with pending changes applied. It moves the file position, so
// callers must seek again before their next step.
std::string ReadShadow(CShadowFile& f)
{
    std::string s(f.Size(), '\0');
    uint32_t uRead = 0;
    f.Seek(0);
    // An empty file is not read, because a read that starts at the end is an error.
    if (!s.empty()) {
        EXPECT_EQ(f.Read(s.data(), uint32_t(s.size()), uRead), nullptr);
    }
    return s;
}

RefPtr<IBlock> Block(const std::string& s)
{
    RefPtr<IBlock> p;
    CreateMemBlock(p, 16);
    // The size is set first so that the write below falls inside the block.
    p->SetSize(uint32_t(s.size()));
    if (!s.empty())
        p->Write(0, s.data(), uint32_t(s.size()));
    return p;
}

} // namespace

// Random writes and cuts against a string model, then commit or rollback.
TEST(fsShadowFile, RandomChangesMatchModel)
{
    // The fixed seed gives the same steps on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int nRun = 0; nRun < 20; ++nRun) {
        SCOPED_TRACE(nRun);
        std::string sTarget(random() % 300, 'a');
        RefPtr<IBlock> target = Block(sTarget), shadow = Block("");
        CShadowFile file(target, shadow);
        std::string sModel = sTarget;
        for (int nOp = 0; nOp < 30; ++nOp) {
            // Never past the end: a hole behind a cut holds undefined bytes.
            uint32_t uAt = uint32_t(random() % (sModel.size() + 1));
            file.Seek(uAt);
            // About one step in eight is a cut at the current position. It skips the compare
            // below, so its effect shows at the next write or at the commit.
            if (random() % 8 == 0) {
                file.Cut();
                sModel.resize(uAt);
                continue;
            }
            std::string sData(random() % 40 + 1, char('b' + random() % 20));
            uint32_t uWritten = 0;
            ASSERT_EQ(file.Write(sData.data(), uint32_t(sData.size()), uWritten), nullptr);
            if (uAt + sData.size() > sModel.size())
                sModel.resize(uAt + sData.size());
            // With a model of 10 bytes and 5 bytes written at 8, the model has grown to 13 and
            // bytes 8 to 12 are replaced.
            sModel.replace(uAt, sData.size(), sData);
            ASSERT_EQ(ReadShadow(file), sModel);
        }
        // Pending changes must not have touched the target yet.
        EXPECT_EQ(Contents(target.Get()), sTarget);
        // Odd runs roll back and even runs commit, ten of each.
        if (nRun % 2) {
            ASSERT_EQ(file.Rollback(), nullptr);
            EXPECT_EQ(ReadShadow(file), sTarget);
        } else {
            ASSERT_EQ(file.Commit(), nullptr);
            EXPECT_EQ(Contents(target.Get()), sModel);
        }
        // Both ways out must leave the shadow block empty.
        EXPECT_EQ(shadow->GetSize(), 0u);
    }
}

TEST(fsShadowFile, ReadAtTheEndIsAnError)
{
    CShadowFile file(Block("xy"), Block(""));
    char c[4];
    uint32_t uRead = 0;
    file.Seek(2);
    EXPECT_EQ(file.Read(c, 4, uRead), g_szErrBlock);
    file.Seek(1);
    EXPECT_EQ(file.Read(c, 4, uRead), nullptr);
    // A read that starts inside the file and runs past its end is short, not an error: from offset
    // 1 of 2 bytes, one of the four arrives.
    EXPECT_EQ(uRead, 1u);
}
