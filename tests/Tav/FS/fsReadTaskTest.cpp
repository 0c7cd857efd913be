// Tests of reading file ranges on the IO task queue.
#include "Tav/FS/fsReadTask.h"

#include "Platform/PlatformTime.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/TempFolder.h"

namespace {

// Fixture that gives each test a 1000-byte file, a global file system rooted at its folder and a
// running IO queue. Tests push a TAV::FSReadTask, wait in Await, then inspect state, size and
// buffer.
class fsReadTask : public testing::Test
{
protected:
    void SetUp() override
    {
        std::ofstream out(m_dir.Root() + "/data.bin", std::ios::binary);
        // Byte i holds i % 251, so a read from a wrong offset is noticed, even one shifted by 256.
        for (int i = 0; i < 1000; ++i)
            out.put(char(i % 251));
        // Closing writes out buffered bytes before any task opens the file.
        out.close();
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS(m_dir.Root().c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        TAV::g_IOTaskQueue.StartThreads(2);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the queue stops before the file system its tasks read from is
        // withdrawn. The folder goes last, with the fixture.
        TAV::g_IOTaskQueue.Shutdown();
        TAV::FS::SetGlobalFS(nullptr);
    }
    static void Await(TAV::FSReadTask& task)
    {
        while (task.GetState() != TAV::FSReadTask::kDone && task.GetState() != TAV::FSReadTask::kFailed)
            PLAT::SleepMs(1);
        // The end state can be visible before the queue has let go of the task. The tasks live on
        // the test's stack, so returning earlier could destroy one still in use.
        while (!task.IsIdle())
            PLAT::SleepMs(1);
    }
    TEST::TempFolder m_dir;
};

TEST_F(fsReadTask, ReadsRanges)
{
    struct Case {
        uint32_t m_uOffset, m_uSize, m_uExpected;
    };
    // Size 0 reads to the end: from 100 that is 900 bytes, and from 1000 none, though a buffer is
    // still allocated.
    const Case cases[] = {{100, 0, 900}, {0, 0, 1000}, {10, 20, 20}, {1000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_uOffset << "+" << c.m_uSize);
        TAV::FSReadTask task("data.bin", c.m_uOffset, c.m_uSize, nullptr);
        EXPECT_EQ(task.GetState(), TAV::FSReadTask::kCreated);
        TAV::g_IOTaskQueue.Push(&task);
        Await(task);
        ASSERT_EQ(task.GetState(), TAV::FSReadTask::kDone);
        EXPECT_EQ(task.GetSize(), c.m_uExpected);
        ASSERT_NE(task.GetBuffer(), nullptr);
        auto* p = static_cast<const unsigned char*>(task.GetBuffer());
        for (uint32_t i = 0; i < task.GetSize(); ++i)
            ASSERT_EQ(p[i], (c.m_uOffset + i) % 251) << i;
        // The task does not free the buffer it allocated; whoever reads the result must.
        TAV::MemFree(task.GetBuffer());
    }
}

TEST_F(fsReadTask, GivenBufferReceivesExactlyTheRange)
{
    std::vector<unsigned char> buf(64, 0xEE);
    // The upper-case name finds data.bin, as file names are matched without regard to case.
    TAV::FSReadTask task("DATA.BIN", 500, 32, buf.data() + 16);
    TAV::g_IOTaskQueue.Push(&task);
    Await(task);
    ASSERT_EQ(task.GetState(), TAV::FSReadTask::kDone);
    EXPECT_EQ(task.GetBuffer(), buf.data() + 16);
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        // Bytes 16 to 47 hold the range, beginning with 500 % 251 = 249; the 16 guard bytes on
        // either side must stay 0xEE.
        EXPECT_EQ(buf[i], i < 16 || i >= 48 ? 0xEE : (500 + i - 16) % 251);
    }
}

// Size 0 means "to the end" only for a buffer the task allocates: a caller's buffer is of a size
// the task does not know, and receives nothing.
TEST_F(fsReadTask, GivenBufferWithoutSizeReceivesNothing)
{
    std::vector<unsigned char> buf(16, 0xEE);
    TAV::FSReadTask task("data.bin", 100, 0, buf.data() + 4);
    TAV::g_IOTaskQueue.Push(&task);
    Await(task);
    EXPECT_EQ(task.GetState(), TAV::FSReadTask::kDone);
    EXPECT_EQ(task.GetSize(), 0u);
    EXPECT_EQ(task.GetBuffer(), buf.data() + 4);
    EXPECT_EQ(buf, std::vector<unsigned char>(16, 0xEE));
}

TEST_F(fsReadTask, FailuresEndInStateFailed)
{
    TAV::FSReadTask missing("no/such/file.bin", 0, 0, nullptr);
    TAV::g_IOTaskQueue.Push(&missing);
    Await(missing);
    EXPECT_EQ(missing.GetState(), TAV::FSReadTask::kFailed);
    // The file could not be opened, so no buffer was allocated and there is nothing to free.
    EXPECT_EQ(missing.GetBuffer(), nullptr);

    // A range beyond the end of the file fails its read; the allocated buffer stays the owner's.
    TAV::FSReadTask beyond("data.bin", 990, 20, nullptr);
    // 990 + 20 is 1010, past the 1000 bytes: an explicit size is not cut down to the 10 bytes
    // available.
    TAV::g_IOTaskQueue.Push(&beyond);
    Await(beyond);
    EXPECT_EQ(beyond.GetState(), TAV::FSReadTask::kFailed);
    TAV::MemFree(beyond.GetBuffer());
}

}  // namespace
