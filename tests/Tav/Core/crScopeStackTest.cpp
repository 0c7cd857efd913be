// Tests of the per-thread scope stacks and their texts.
#include "Tav/Core/crScopeStack.h"

#include "Platform/PlatformThread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(crScopeStack, DepthLimitAndPop)
{
    // Each thread has its own stack, so a new thread starts at depth 0 whatever the test runner's
    // thread has pushed.
    std::thread([] {
        TAV::ScopeStack* p = TAV::ScopeStack::Get();
        for (int i = 0; i < TAV::ScopeStack::kMaxDepth; ++i)
            ASSERT_EQ(p->Push("level"), i);
        EXPECT_EQ(p->Push("one too many"), -1);
        // The -1 of a refused push may be handed to Pop, which then leaves the depth alone.
        p->Pop(-1);
        EXPECT_EQ(p->GetDepth(), TAV::ScopeStack::kMaxDepth);
        // Pop takes the depth to go back to, not a number of entries to remove.
        p->Pop(1);
        EXPECT_EQ(p->GetDepth(), 1);
        EXPECT_STREQ(TAV::ScopeStack::GetThreadName(), "level");
    }).join();
}

TEST(crScopeStack, TextsOfOneAndAllThreads)
{
    std::string sAll;
    std::thread([&] {
        TAV::Scope outer("Worker");
        TAV::FormattedScope inner("Job %d", 7);
        char sz[256];
        TAV::ScopeStack::Get()->Format(sz, sizeof(sz));
        EXPECT_STREQ(sz, "Worker :: Job 7");
        // A name that does not fit with 5 more bytes ends the text.
        TAV::ScopeStack::Get()->Format(sz, 12);
        // Worker takes 6 of the 12 bytes; Job 7 would need 5 + 5 = 10.
        EXPECT_STREQ(sz, "Worker");
        EXPECT_STREQ(TAV::ScopeStack::GetThreadName(PLAT::GetCurrentThreadId()), "Worker");
        char szAll[4096];
        TAV::ScopeStack::FormatAll(szAll, sizeof(szAll));
        sAll = szAll;
    }).join();
    // The full text may include other threads, hence a search.
    EXPECT_NE(sAll.find("Worker :: Job 7"), std::string::npos);
    EXPECT_STREQ(TAV::ScopeStack::GetThreadName(0xFFFFFFF0u), "");
}

}  // namespace
