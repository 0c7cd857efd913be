// Tests of effect include resolution over the shader folders.
#include "Gx/Shader/gxShaderInclude.h"

#include <gtest/gtest.h>

#include <string>

#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/TempFolder.h"

namespace {

class gxShaderInclude : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder.WriteFile("Shaders/common.fxh", "shaders");
        // The same name exists in both folders with different contents, so the data read tells
        // which folder was searched first.
        m_Folder.WriteFile("ProjectShaders/common.fxh", "project");
        m_Folder.WriteFile("ProjectShaders/lib/only.fxh", "only project");
        // An empty file must count as found with zero bytes, which keeps it apart from a missing
        // one.
        m_Folder.WriteFile("Shaders/empty.fxh", "");
        // Lies beside the shader folders, where only a name that climbs out with ".." would reach
        // it.
        m_Folder.WriteFile("secret.txt", "outside");
        TAV::RefPtr<TAV::IFileSystem> pFS;
        // CreateWinFS reports success by returning null.
        ASSERT_EQ(TAV::CreateWinFS(m_Folder.Root().c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
    }
    // Detaches the global file system while the temporary folder it was created on still exists.
    void TearDown() override { TAV::FS::SetGlobalFS(nullptr); }

    TEST::TempFolder m_Folder;
};

}  // namespace

TEST_F(gxShaderInclude, FirstFolderHoldingTheFileWins)
{
    struct Case {
        std::string m_Name;
        bool m_bFound;
        const char* m_szData;
    };
    // The name made of 497 letters and ".fxh" has 501 characters: 509 with "Shaders/" in front but
    // 516 with "ProjectShaders/".
    const Case cases[] = {
        {"common.fxh", true, "shaders"},
        {"lib/only.fxh", true, "only project"},
        {"empty.fxh", true, ""},
        {"missing.fxh", false, nullptr},
        {"", false, nullptr},
        // Names that would leave the shader folders or overrun the path are refused.
        {"../secret.txt", false, nullptr},
        {"lib/../../secret.txt", false, nullptr},
        {"/etc/passwd", false, nullptr},
        {std::string(600, 'a'), false, nullptr},
        {std::string(497, 'b') + ".fxh", false, nullptr},  // fits "Shaders/" but not "ProjectShaders/"
    };
    GX::ShaderInclude include;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name.substr(0, 40));
        // The outputs start with values no call would return, so the checks for null and 0 prove
        // that a failed Open writes both.
        const void* pData = reinterpret_cast<const void*>(1);
        uint32_t nBytes = 99;
        EXPECT_EQ(include.Open(c.m_Name.c_str(), &pData, &nBytes), c.m_bFound);
        if (!c.m_bFound) {
            EXPECT_EQ(pData, nullptr);
            EXPECT_EQ(nBytes, 0u);
            continue;
        }
        // The string is built from the byte count, so the data need not end in a terminator.
        EXPECT_EQ(std::string(static_cast<const char*>(pData), nBytes), c.m_szData);
        // Each successful Open is paired with a Close; a failed one returned no data, so its case
        // moves on before this line.
        include.Close(pData);
    }
}

TEST_F(gxShaderInclude, NoFileSystemFindsNothing)
{
    // Undoes what SetUp installed, so "common.fxh" is still on disk but cannot be reached, and
    // Open has to answer false.
    TAV::FS::SetGlobalFS(nullptr);
    GX::ShaderInclude include;
    const void* pData = nullptr;
    uint32_t nBytes = 0;
    EXPECT_FALSE(include.Open("common.fxh", &pData, &nBytes));
}
