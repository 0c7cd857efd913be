// Tests of the error categories and the per-thread error texts.
#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace TAV;

// Tests error categories, which are returned as pointers, and the longer text that each thread
// keeps with them. FormatError writes "category -> detail" into the calling thread's slot and
// returns the category, and GetThreadErrorText reads the slot back. InitErrors clears the texts
// and sets the base folder for the whole process, so tests call it first to start from a known
// state. There are kErrorSlotCount slots for all threads together.
TEST(crError, FormatErrorTexts)
{
    InitErrors(nullptr);
    std::string sLong(3000, 'x');
    struct Case {
        const char* szName;
        const char* szCategory;
        const char* szFormat;
        const char* szArg;
        std::string sExpected;
    };
    // The limit of 2047 covers the whole text: "Persist Error -> " takes 17 characters, which
    // leaves 2030 of the 3000.
    const Case cases[] = {
        {"integer detail", g_szErrInvalidParameter, "%d", nullptr, "Invalid Parameter -> 5"},
        {"null format", g_szErrInvalidParameter, nullptr, nullptr,
         "Invalid Parameter -> no other information available"},
        {"text detail", g_szErrFileNotFound, "can't open %s", "a/b.txt", "File Not Found -> can't open a/b.txt"},
        {"cut to 2047", g_szErrPersist, "%s", sLong.c_str(), "Persist Error -> " + sLong.substr(0, 2047 - 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const char* szResult = nullptr;
        // The arguments are variadic, so each must have the type its format names. That needs
        // separate calls for none, a string and an integer.
        if (!c.szFormat)
            szResult = FormatError(c.szCategory, nullptr);
        else if (c.szArg)
            szResult = FormatError(c.szCategory, c.szFormat, c.szArg);
        else
            szResult = FormatError(c.szCategory, c.szFormat, 5);
        // This compares pointers, not characters: callers get the category constant itself and can
        // tell errors apart by address.
        EXPECT_EQ(szResult, c.szCategory);
        ASSERT_NE(GetThreadErrorText(), nullptr);
        EXPECT_EQ(std::string(GetThreadErrorText()), c.sExpected);
    }
}

TEST(crError, CategoriesAreDistinctTexts)
{
    const char* const categories[] = {g_szErrFileSystem, g_szErrFileNotFound, g_szErrPathNotFound,
        g_szErrTooManyOpenFiles, g_szErrAccessDenied, g_szErrVolumeNotFound, g_szErrNoMoreFiles,
        g_szErrWriteProtect, g_szErrNotReady, g_szErrSharingViolation, g_szErrDiskFull,
        g_szErrNoUnicodeTranslation, g_szErrRenameCrossFSs, g_szErrFileClosed, g_szErrFailed,
        g_szErrInvalidFormat, g_szErrInvalidParameter, g_szErrPersist, g_szErrAllocation, g_szErrBlock,
        g_szErrPool};
    for (size_t i = 0; i < std::size(categories); ++i)
        for (size_t j = i + 1; j < std::size(categories); ++j)
            EXPECT_STRNE(categories[i], categories[j]);
    EXPECT_STREQ(g_szErrRenameCrossFSs, "Rename Cross FSs");
}

TEST(crError, EachThreadKeepsItsOwnText)
{
    InitErrors(nullptr);
    EXPECT_EQ(GetThreadErrorText(), nullptr);
    FormatError(g_szErrFailed, "main");
    std::vector<std::string> texts(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &texts] {
            for (int n = 0; n < 200; ++n)
                FormatError(g_szErrBlock, "thread %d pass %d", i, n);
            // Copied while the thread still runs, since the pointer leads into that thread's slot.
            // Each thread writes only its own element of a vector sized beforehand, so no lock is
            // needed.
            texts[i] = GetThreadErrorText();
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(texts[i], "Block Error -> thread " + std::to_string(i) + " pass 199");
    // The main thread's text has to survive the 1600 calls made by the others.
    EXPECT_STREQ(GetThreadErrorText(), "Failed -> main");
}

TEST(crError, ThirtyThirdThreadGetsNoTextButTheCategory)
{
    InitErrors(nullptr);
    // 32 live threads hold every slot while a 33rd records its error.
    std::vector<std::thread> holders;
    std::atomic<int> nReady{0};
    std::atomic<bool> bRelease{false};
    for (uint32_t i = 0; i < kErrorSlotCount; ++i)
        holders.emplace_back([&] {
            FormatError(g_szErrFailed, nullptr);
            ++nReady;
            while (!bRelease)
                std::this_thread::yield();
        });
    // The extra thread may start only when every holder has its slot; before that it could take a
    // free one and get a text. The main thread records no error here, so it doesn't use up a slot
    // itself.
    while (nReady < int(kErrorSlotCount))
        std::this_thread::yield();
    const char* szResult = nullptr;
    // A value other than null, so that the check below can tell a null that was returned from a
    // variable nobody wrote.
    const char* szText = "unset";
    ThreadErrorSlot* pSlot = nullptr;
    std::thread([&] {
        szResult = FormatError(g_szErrDiskFull, "%d", 1);
        szText = GetThreadErrorText();
        pSlot = GetThreadErrorSlot();
    }).join();
    // The holders are released and joined before the checks, because leaving the test with
    // joinable threads would terminate the program.
    bRelease = true;
    for (std::thread& t : holders)
        t.join();
    EXPECT_EQ(szResult, g_szErrDiskFull);
    EXPECT_EQ(szText, nullptr);
    EXPECT_EQ(pSlot, nullptr);
    InitErrors(nullptr);
}

TEST(crError, BaseFolder)
{
    struct Case {
        const char* szExe;
        const char* szExpected;
    };
    // The base is the folder two levels above one named Bin or bin: /opt/game/src/Bin leads to
    // /opt/game/, and /opt/game/bin to /opt/, however deep the program lies below it. With no such
    // folder, too little path before it, or null, the result is "../".
    const Case cases[] = {
        {"/opt/game/src/Bin/game", "/opt/game/"},
        {"/opt/game/bin/x/game", "/opt/"},
        {"/opt/game/game", "../"},
        {"Bin/game", "../"},
        {nullptr, "../"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szExe ? c.szExe : "null");
        InitErrors(c.szExe);
        EXPECT_STREQ(GetErrorBaseFolder(), c.szExpected);
    }
    // The base folder outlives the test, so the default is put back.
    InitErrors(nullptr);
}
