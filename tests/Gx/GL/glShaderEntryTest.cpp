// Tests of the OpenGL shader cache's readers: entries checked against their size, index lines split at their bars and equals signs, and compile-log error lines.
#include <gtest/gtest.h>

#include "Gx/GL/glShaderEntry.h"
#include "support/GLShaderEntries.h"

namespace {

using GX::ReadGLShaderEntry;

// Round trip through the writer and reader: what goes in as content has to come out as the same
// text, states and blocks, in the same order.
TEST(glShaderEntry, ReadsTextStatesAndBlocksOfAGoodEntry)
{
    GX::GLEntryContent content;
    content.m_sText = "void main() {}";
    content.m_RenderStates = {{GX::kEsCull, 2}, {GX::kEsDepth, 1}};
    content.m_SamplerStates = {GX::MakeGLSamplerState("tex", GX::kSsFilter, 4)};
    content.m_Blocks = {{"Frame", 1}, {"Scene", 2}};
    const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
    GX::GLShaderEntry entry;
    ASSERT_EQ(ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry), nullptr);
    // The text comes as a pointer and a length, so both are needed to rebuild it; nothing here
    // counts on a terminator.
    EXPECT_EQ(std::string(entry.m_pText, entry.m_uTextLength), content.m_sText);
    ASSERT_EQ(entry.m_RenderStates.size(), 2u);
    EXPECT_EQ(entry.m_RenderStates[0].m_nState, GX::kEsCull);
    EXPECT_EQ(entry.m_RenderStates[1].m_nValue, 1);
    ASSERT_EQ(entry.m_SamplerStates.size(), 1u);
    EXPECT_STREQ(entry.m_SamplerStates[0].m_szName, "tex");
    // The reader leaves -2 in the slot, since a sampler's unit is not known until the program is
    // built.
    EXPECT_EQ(entry.m_SamplerStates[0].m_nSlot, -2);
    ASSERT_EQ(entry.m_Blocks.size(), 2u);
    EXPECT_STREQ(entry.m_Blocks[1].m_szName, "Scene");
    EXPECT_EQ(entry.m_Blocks[1].m_nBinding, 2);
}

// Every field that places or sizes something is checked against the entry's size; a bad one
// is refused before anything is read from it.
TEST(glShaderEntry, RefusesEntriesWhoseFieldsLeaveTheEntry)
{
    GX::GLEntryContent content;
    content.m_sText = "void main() {}";
    content.m_RenderStates = {{GX::kEsCull, 2}};
    content.m_SamplerStates = {GX::MakeGLSamplerState("tex", GX::kSsFilter, 4)};
    content.m_Blocks = {{"Frame", 1}};
    const std::vector<uint8_t> good = GX::WriteGLShaderEntry(content);
    struct Case {
        const char* szName;
        // Byte offset of a 32-bit little-endian field in the entry's header, which nValue
        // overwrites.
        size_t uField;
        int32_t nValue;
    } cases[] = {
        {"kind 2", 0, 2},
        {"kind 0", 0, 0},
        {"render-state count too large", 8, 1000},
        {"negative sampler-state count", 12, -1},
        {"text offset past the end", 16, int32_t(good.size())},
        {"text length past the end", 20, int32_t(good.size())},
        {"negative text length", 20, -5},
        {"render-state array past the end", 32, int32_t(good.size()) - 4},
        {"sampler-state array offset negative", 36, -44},
        {"block array past the end", 40, int32_t(good.size()) - 35},
        {"block count wrapping the product", 44, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Each case starts from a fresh good entry, so the refusal can come from its one changed
        // field alone.
        std::vector<uint8_t> bytes = good;
        TEST::PutLE32(bytes, c.uField, c.nValue);
        GX::GLShaderEntry entry;
        EXPECT_EQ(ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry), GX::g_szErrBadShaderEntry);
    }
    GX::GLShaderEntry entry;
    // The last header field starts at byte 44 and is four bytes long, so a header needs 48.
    EXPECT_EQ(ReadGLShaderEntry(good.data(), 47, entry), GX::g_szErrBadShaderEntry) << "no room for the header";
    // The block records come last in a written entry, so leaving out one byte cuts the final
    // record's binding.
    EXPECT_EQ(ReadGLShaderEntry(good.data(), uint32_t(good.size()) - 1, entry), GX::g_szErrBadShaderEntry)
        << "the last block record cut";
}

TEST(glShaderEntry, RefusesNamesWithoutTheirEnd)
{
    GX::GLEntryContent content;
    content.m_SamplerStates = {GX::MakeGLSamplerState("tex", GX::kSsFilter, 4)};
    // Fills the whole 32-byte name field and leaves no room for a terminator. Comparing such a
    // name as a string would run on into the fields behind it.
    std::memset(content.m_SamplerStates[0].m_szName, 'x', 32);
    std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
    GX::GLShaderEntry entry;
    EXPECT_EQ(ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry), GX::g_szErrBadShaderEntry);

    GX::GLEntryContent blocks;
    blocks.m_Blocks = {{"Frame", 1}};
    bytes = GX::WriteGLShaderEntry(blocks);
    // The last 36 bytes are the one block record, and its name comes first.
    std::memset(&bytes[bytes.size() - 36], 'y', 32);
    EXPECT_EQ(ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry), GX::g_szErrBadShaderEntry);
}

TEST(glShaderEntry, SplitsIndexLines)
{
    // The effect ends at the first bar, the defines run from there to the first equals sign and
    // keep their bars, and the entry is what follows the last one, so "name=with=equals" gives
    // "equals". A carriage return is dropped, and a last line without a newline still counts.
    const std::string text = "Quad.fx|RED=q1\n"
                             "Plain.fx=p2\r\n"
                             "Two.fx|A|B C=name=with=equals\n"
                             "\n"
                             "no equals sign\n"
                             "=nameless\n"
                             "Last.fx=l3";
    std::vector<GX::GLIndexLine> lines;
    GX::ReadGLShaderIndex(text.data(), text.size(), lines);
    // Seven lines give four results: the blank one, the one without an equals sign and the one
    // without an effect are skipped, not reported.
    ASSERT_EQ(lines.size(), 4u);
    const GX::GLIndexLine expected[] = {
        {"Quad.fx", "|RED", "q1"}, {"Plain.fx", "", "p2"}, {"Two.fx", "|A|B C", "equals"}, {"Last.fx", "", "l3"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].m_sEffect, expected[i].m_sEffect);
        EXPECT_EQ(lines[i].m_sDefines, expected[i].m_sDefines);
        EXPECT_EQ(lines[i].m_sEntry, expected[i].m_sEntry);
    }
}

TEST(glShaderEntry, ReadsTheErrorLinesOfEachLogForm)
{
    // Reported lines drop by one, so 5 becomes 4 and 12 becomes 11, except for vendor 1, whose 3
    // stays 3. Warnings and lines of no known form are left out. The leading "ERROR:" is removed,
    // while an "error" that follows the position stays in the message.
    struct Case {
        const char* szName;
        const char* szLog;
        int32_t nVendor;
        std::vector<std::string> expected;
    } cases[] = {
        {"Mesa", "0:5(10): error: `x' undeclared\n0:7(2): warning: unused\n", 0,
         {"<unknown_src_file>(4): [vs] error: `x' undeclared"}},
        {"NVIDIA", "0(12) : error C1008: undefined variable\n", 2, {"<unknown_src_file>(11): [vs] error C1008: undefined variable"}},
        {"kind word", "ERROR: 0:3: 'x' : undeclared identifier\nWARNING: 0:4: nothing\n", 3,
         {"<unknown_src_file>(2): [vs] 'x' : undeclared identifier"}},
        {"ATI keeps the line", "ERROR: 0:3: bad\n", 1, {"<unknown_src_file>(3): [vs] bad"}},
        {"unterminated last line", "0:9(1): error: end", 0, {"<unknown_src_file>(8): [vs] error: end"}},
        {"nothing matching", "all fine\n", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The log is passed with its length, so the reader can take a last line that no newline
        // ends.
        EXPECT_EQ(GX::ReadGLCompileLog(c.szLog, strlen(c.szLog), c.nVendor, "vs"), c.expected);
    }
}

}  // namespace
