// Tests of running child processes with captured output.
#include "Tav/FS/crProcess.h"

#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs shell commands through RunProcess and compares the captured streams, the exit code and the
// returned error with what each command should give. A test fills a ProcessRequest with the
// command and the places for its results; a null return means that the child ran, whatever its
// exit code. Text copies a captured block into a string for comparison and skips the read when the
// block is empty.
std::string Text(TAV::IBlock* p)
{
    std::string s(p->GetSize(), '\0');
    if (!s.empty())
        p->Read(0, s.data(), uint32_t(s.size()));
    return s;
}

TEST(crProcess, CapturesBothStreamsAndTheExitCode)
{
    struct Case {
        const char* m_szCommand;
        const char* m_szWorkDir;
        const char* m_szOut;
        const char* m_szErr;
        int m_nExit;
    };
    // The last command kills its own shell with signal 9, which is expected as 128 + 9 = 137, the
    // convention shells use for death by signal.
    const Case cases[] = {
        {"echo hello", nullptr, "hello\n", "", 0},
        {"echo oops >&2; exit 3", nullptr, "", "oops\n", 3},
        {"printf 'a b'; printf c >&2", nullptr, "a b", "c", 0},
        {"pwd", "/", "/\n", "", 0},
        {"kill -9 $$", nullptr, "", "", 128 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szCommand);
        TAV::RefPtr<TAV::IBlock> pOut = new TAV::CMemBlock(256), pErr = new TAV::CMemBlock(256);
        // No case expects -100, so an exit code that was never stored shows up as a mismatch.
        int nExit = -100;
        TAV::ProcessRequest req;
        req.m_szCommandLine = c.m_szCommand;
        req.m_szWorkDir = c.m_szWorkDir;
        req.m_pOut = pOut;
        req.m_pErr = pErr;
        req.m_pExitCode = &nExit;
        ASSERT_EQ(TAV::RunProcess(req), nullptr);
        EXPECT_EQ(Text(pOut.Get()), c.m_szOut);
        EXPECT_EQ(Text(pErr.Get()), c.m_szErr);
        EXPECT_EQ(nExit, c.m_nExit);
        EXPECT_FALSE(req.m_pOut) << "the request's references are released";
        if (pOut->GetSize()) {
            // A zero byte follows the output without being counted: "a b" has size 3 and its zero
            // at index 3, so the data can be read as a C string.
            EXPECT_EQ(static_cast<const char*>(pOut->GetData())[pOut->GetSize()], 0);
        }
    }
}

TEST(crProcess, LargeOutputNeverBlocksTheChild)
{
    // 20 MB on one stream: more than any pipe holds. The first 16 MB are kept.
    TAV::RefPtr<TAV::IBlock> pOut = new TAV::CMemBlock(1 << 20);
    int nExit = -1;
    TAV::ProcessRequest req;
    req.m_szCommandLine = "head -c 20971520 /dev/zero; echo done >&2";
    req.m_pOut = pOut;
    req.m_pExitCode = &nExit;
    ASSERT_EQ(TAV::RunProcess(req), nullptr);
    // Exit code 0 shows that the child wrote all 20971520 bytes and went on to its echo, although
    // the block keeps only the first 16777216.
    EXPECT_EQ(nExit, 0);
    EXPECT_EQ(pOut->GetSize(), TAV::kProcessOutputLimit);
}

TEST(crProcess, MissingWorkFolderIsReported)
{
    int nExit = 0;
    TAV::ProcessRequest req;
    req.m_szCommandLine = "true";
    req.m_szWorkDir = "/no/such/folder/here";
    req.m_pExitCode = &nExit;
    EXPECT_EQ(TAV::RunProcess(req), TAV::g_szErrRunProcess);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // system's reason after it open.
    EXPECT_EQ(std::string(TAV::GetThreadErrorText()).rfind("Error running proccess -> spawn: ", 0), 0u);
}

}  // namespace
