// The scripts' grass file starters through the engine's world renderer: save, reload, refused paths and damaged files.
#include "Gx/Grass/gxGrassPack.h"
#include "Gx/Render/gxGrassBending.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxEngine.h"
#include "Orb/World/AsyncGrass.h"
#include "Orb/Script/luaAsyncOp.h"
#include "Orb/World/EngineServices.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace GX::Grass;

// The tests call the scripts' save and load functions through the engine's world renderer, with a
// temporary folder mounted, and compare the text each call returns, which is empty on success. The
// grass lives in one module-wide grid: OneGroup fills it, a save writes it out and a load replaces
// it. This function gives the map the size of a single cell, the same size OneGroup uses.
bool OneCellMap(int32_t& w, int32_t& h)
{
    w = h = kCellSize;
    return true;
}

class GrassAsync : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        MountFolder(m_folder);
        EngineScriptTest::SetUp();
        TAV::RegisterPageCodecs();
        ORB::OpenAsyncLib(L);
        lua_pop(L, 1);
        ORB::LuaRegisterAsyncGrass(L);
        ORB::GetEngineServices().SetWorldRenderer(&GX::GetEngineWorldRenderer());
        InstallGrassStorage();
        SetMapSizeSource(OneCellMap);
        SetRenderLoopRunning(false);
        // The inner parentheses cut select down to one value, as it returns every argument from i
        // onward.
        Run("function show(...) local r = {} for i = 1, select('#', ...) do r[#r + 1] = tostring((select(i, ...))) end "
            "return table.concat(r, '|') end");
        m_sEvalWith = "show";
    }
    void TearDown() override
    {
        ReleaseLocked();
        SetMapSizeSource(nullptr);
        GX::GetRendererServices().SetGrassStorage(nullptr);
        ORB::GetEngineServices().SetWorldRenderer(nullptr);
        EngineScriptTest::TearDown();
    }
    static void OneGroup()
    {
        Grid& grid = ModuleGrid();
        ResetGrid(grid, kCellSize, kCellSize);
        grid.m_Names = {TAV::StrID("Tuft")};
        MakeGroups(0, {MakeInstance(100, 200, 0, 0, 0, 0, 4096, 0, 0, 100)}, false, grid.m_Cells[0].m_Groups);
    }
    TEST::TempFolder m_folder;
};

TEST_F(GrassAsync, SaveAndLoadRoundTrip)
{
    OneGroup();
    EXPECT_EQ(Eval("async.AsyncSaveGrass(nil, 'grass.bin')"), "");
    ASSERT_TRUE(m_folder.Exists("grass.bin"));
    // The grid is emptied first, so the group counted after the load can only have come from the
    // file.
    ReleaseLocked();
    EXPECT_EQ(Eval("async.AsyncLoadGrass(nil, 'grass.bin')"), "");
    ASSERT_EQ(CountGroups(ModuleGrid()), 1u);
    // Positions 100 and 200 in a cell 4800 wide are about 5.3 and 10.6 on a byte's scale, and
    // round to 05 and 0B.
    EXPECT_EQ(ModuleGrid().m_Cells[0].m_Groups[0].m_Instances[0].m_uWord0 >> 8 & 0xFFFF, 0x050Bu);
}

TEST_F(GrassAsync, BadCallsAndFilesFail)
{
    OneGroup();
    // The length is given because the text starts with a zero byte, which would end a C string at
    // once.
    m_folder.WriteFile("cut.bin", std::string("\0\0\0\x09\0\0\0\x01", 8));
    struct Case {
        const char* szCall;
        const char* szPrefix;
    } cases[] = {
        {"async.AsyncSaveGrass(nil)", "bad params"},
        {"async.AsyncLoadGrass(nil, 'a', 'b')", "bad params"},
        {"async.AsyncSaveGrass(nil, '../out.bin')", "Invalid Parameter"},
        {"async.AsyncLoadGrass(nil, 'cut.bin')", "Invalid Format"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.szCall).rfind(c.szPrefix, 0), 0u) << c.szCall << " gave " << Eval(c.szCall);
    // The failed load kept the cells.
    EXPECT_EQ(CountGroups(ModuleGrid()), 1u);
}

}  // namespace
