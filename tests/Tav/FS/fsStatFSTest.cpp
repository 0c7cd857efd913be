// Tests of the statistics file system: counting, reports, records of nested wrappers and read lists.
#include "Tav/FS/fsStatFS.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "support/TempFolder.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsWinFS.h"

using namespace TAV;

namespace {

// Gives the plain folder file system that the wrappers under test are put around; it does no
// counting itself.
RefPtr<IFileSystem> StatFolder(const TEST::TempFolder& dir)
{
    RefPtr<IFileSystem> fs;
    CreateWinFS(dir.Root().c_str(), fs);
    return fs;
}

// A line feed at the very end adds no empty entry, so the line counts below hold with or without
// one.
std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Opens szPath and reads the given (offset, count) ranges from it.
void ReadRanges(IFileSystem* pFS, const char* szPath, std::vector<std::pair<uint32_t, uint32_t>> ranges)
{
    RefPtr<IBlock> block;
    // A failed assertion leaves only this helper; the calling test goes on and is marked as
    // failed.
    ASSERT_EQ(pFS->Open(block, szPath, FS::omRead), nullptr);
    for (auto [uOffset, uCount] : ranges) {
        std::string buffer(uCount, '\0');
        ASSERT_EQ(block->Read(uOffset, buffer.data(), uCount), nullptr);
    }
}

TEST(fsStatFS, ReportCountsCallsReadsAndSizes)
{
    struct Case {
        const char* m_szName;
        uint32_t m_uFileSize;
        std::vector<std::pair<uint32_t, uint32_t>> m_reads;
        const char* m_szReads;
        const char* m_szWhole;
        // Only the start of the line is fixed, because the time that follows differs from run to
        // run.
        const char* m_szTotalPrefix;
        const char* m_szAverage;
    };
    // Sizes are cut down to whole KB. In "whole and part" 2048 + 512 = 2560 bytes give 2 KB, and
    // the average of 1280 gives 1 KB. In "small reads add up" four reads of 512 bytes make 2 KB,
    // so bytes are summed before they are converted. From 1024 * 1024 bytes on the report changes
    // to MB with two decimals. Without any read the average is given in bytes.
    const Case cases[] = {
        {"nothing read", 10, {}, "Total reads: 0", "Whole file reads: 0", "Total size/time of reads: 0 KB, ",
         "Average read size: 0 bytes"},
        {"whole and part", 2048, {{0, 2048}, {0, 512}}, "Total reads: 2", "Whole file reads: 1",
         "Total size/time of reads: 2 KB, ", "Average read size: 1 KB"},
        {"tail is not whole", 100, {{50, 50}}, "Total reads: 1", "Whole file reads: 0",
         "Total size/time of reads: 0 KB, ", "Average read size: 0 KB"},
        {"largest in KB", 1023 * 1024, {{0, 1023 * 1024}}, "Total reads: 1", "Whole file reads: 1",
         "Total size/time of reads: 1023 KB, ", "Average read size: 1023 KB"},
        {"first in MB", 1024 * 1024, {{0, 1024 * 1024}}, "Total reads: 1", "Whole file reads: 1",
         "Total size/time of reads: 1.00 MB, ", "Average read size: 1.00 MB"},
        {"small reads add up", 2048, {{0, 512}, {512, 512}, {1024, 512}, {1536, 512}}, "Total reads: 4",
         "Whole file reads: 0", "Total size/time of reads: 2 KB, ", "Average read size: 0 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        TEST::TempFolder dir;
        dir.WriteFile("f.bin", std::string(c.m_uFileSize, 'x'));
        RefPtr<IStatFS> stat;
        CreateStatFS(StatFolder(dir), stat);
        // This makes the one Open call that the report must show.
        ReadRanges(stat.Get(), "f.bin", c.m_reads);
        EXPECT_TRUE(stat->Exists("f.bin"));
        // A lookup that finds nothing counts too, which makes the second of the two Exists calls.
        EXPECT_FALSE(stat->Exists("missing"));
        RefPtr<FS::IEnum> e;
        EXPECT_EQ(stat->FindFirst(e, ""), nullptr);

        std::string report;
        stat->GetReport(report);
        std::vector<std::string> lines = Lines(report);
        ASSERT_EQ(lines.size(), 6u) << report;
        EXPECT_EQ(lines[0], "Calls (Open/Exists/FindFirst: 1 / 2 / 1");
        EXPECT_EQ(lines[1], c.m_szReads);
        EXPECT_EQ(lines[2], c.m_szWhole);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(lines[3].rfind(c.m_szTotalPrefix, 0), 0u) << lines[3];
        EXPECT_TRUE(std::regex_match(lines[3], std::regex(".*, [0-9]+\\.[0-9]{2} sec"))) << lines[3];
        // The rate depends on the measured time, so only the label and the unit at the end are
        // checked.
        EXPECT_EQ(lines[4].rfind("Average read rate: ", 0), 0u) << lines[4];
        EXPECT_EQ(lines[4].substr(lines[4].size() - 2), "/s");
        EXPECT_EQ(lines[5], c.m_szAverage);
    }
}

// A failed read leaves the read count at zero, while a failed open still adds to the Open count:
// the report shows 2 for one refused and one good open.
TEST(fsStatFS, FailuresPassThroughUncounted)
{
    TEST::TempFolder dir;
    dir.WriteFile("a.txt", "abcd");
    RefPtr<IStatFS> stat;
    CreateStatFS(StatFolder(dir), stat);
    RefPtr<IBlock> block;
    EXPECT_EQ(stat->Open(block, "missing.txt", FS::omRead), g_szErrFileNotFound);
    EXPECT_FALSE(block);
    ASSERT_EQ(stat->Open(block, "a.txt", FS::omRead), nullptr);
    char buffer[8];
    EXPECT_NE(block->Read(2, buffer, 8), nullptr) << "reading past the end fails";
    // The failed read must leave the block usable.
    EXPECT_EQ(block->GetSize(), 4u);

    std::string report, files;
    stat->GetReport(report);
    EXPECT_EQ(Lines(report)[0], "Calls (Open/Exists/FindFirst: 2 / 0 / 0");
    EXPECT_EQ(Lines(report)[1], "Total reads: 0");
    // Being opened is not enough for this list: the only read of a.txt failed, so the file is
    // missing from it.
    stat->GetReadFiles(files);
    EXPECT_EQ(files, "");
    RefPtr<IFileSystem> inner;
    stat->GetInnerFS(inner);
    EXPECT_TRUE(inner);
}

// Each file is read twice per open and a.txt is opened twice, yet it is listed once. A name ending
// in .qpk is left out in any case, but e.qpk.txt stays because only the end of the name counts.
// The files are first read in alphabetical order, so the expected text fits both orders.
TEST(fsStatFS, ReadFilesAreDistinctWithoutPacks)
{
    TEST::TempFolder dir;
    for (const char* sz : {"a.txt", "b.QPK", "c/d.txt", "e.qpk.txt"})
        dir.WriteFile(sz, "data");
    RefPtr<IStatFS> stat;
    CreateStatFS(StatFolder(dir), stat);
    for (const char* sz : {"a.txt", "b.QPK", "c/d.txt", "a.txt", "e.qpk.txt"})
        ReadRanges(stat.Get(), sz, {{0, 4}, {1, 2}});
    std::string files;
    stat->GetReadFiles(files);
    EXPECT_EQ(files, "a.txt\nc/d.txt\ne.qpk.txt\n");

    // Must clear the call counts, the read count and the list of files together.
    stat->Reset();
    std::string report;
    stat->GetReport(report);
    EXPECT_EQ(Lines(report)[0], "Calls (Open/Exists/FindFirst: 0 / 0 / 0");
    EXPECT_EQ(Lines(report)[1], "Total reads: 0");
    stat->GetReadFiles(files);
    EXPECT_EQ(files, "");
}

TEST(fsStatFS, RecordsOfNestedWrappersAreMergedAndIndented)
{
    TEST::TempFolder dir;
    dir.WriteFile("a.txt", "abcdef");
    RefPtr<IFileSystem> disk = StatFolder(dir);
    RefPtr<IStatFS> inner, outer;
    CreateStatFS(disk, inner);
    CreateStatFS(RefPtr<IFileSystem>(inner), outer);
    // The outer wrapper hands each call on to the inner one, so one open and two reads leave six
    // records.
    ReadRanges(outer.Get(), "a.txt", {{0, 6}, {2, 3}});
    RefPtr<IBlock> unused;
    // This call does not pass through the outer wrapper, yet it must appear in the merged log.
    ASSERT_EQ(inner->Open(unused, "a.txt", FS::omRead), nullptr);

    // The log is written through the global file system. The plain folder is set there, so writing
    // the log adds no records to either wrapper.
    FS::SetGlobalFS(disk);
    ASSERT_EQ(outer->WriteRecords("log.txt"), nullptr) << GetThreadErrorText();
    FS::SetGlobalFS(nullptr);
    std::vector<std::string> lines = Lines(dir.ReadFile("log.txt"));
    // An indented line is a call made from within the call above it; the last open went straight
    // to the inner wrapper and so is not indented. A read shows offset, file size and count: the
    // range (2, 3) of the 6-byte file gives 2, 6, 3.
    const char* expected[] = {
        "open, a.txt",           "  open, a.txt",          "read, a.txt, 0, 6, 6",
        "  read, a.txt, 0, 6, 6", "read, a.txt, 2, 6, 3", "  read, a.txt, 2, 6, 3",
        "open, a.txt",
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    // The time takes 12 characters and the comma with its space 2 more, hence the cut at 14 below.
    const std::regex time("[0-9]{2}:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}, ");
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // Guards the substr below, which throws when its start lies past the end of the line.
        ASSERT_GE(lines[i].size(), 14u);
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 14), time));
        EXPECT_EQ(lines[i].substr(14), expected[i]);
    }

    // The inner wrapper alone knows only its own records.
    FS::SetGlobalFS(disk);
    ASSERT_EQ(inner->WriteRecords("inner.txt"), nullptr);
    FS::SetGlobalFS(nullptr);
    // One open and two reads passed on by the outer wrapper, and the one direct open.
    EXPECT_EQ(Lines(dir.ReadFile("inner.txt")).size(), 4u);
}

}  // namespace
