// Tests of the screen functions: projections through a view with a known camera, the camera queries, the pixel request's hand-over, the terrain cursors' clamping and fallbacks, and object picking with its stand-in renderer.
#include "Orb/ScriptApi/ScreenFunctions.h"

#include "Gx/ShellApi/gxShellRenderer.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ViewsLayout.h"
#include "support/EngineExportsFixture.h"
#include "support/TerrainDouble.h"

namespace {

using TAV::Point;

// A back buffer and main target of 800 x 600 pixels: the view projects onto the back buffer, and
// viewports stay as given.
class BackBuffer800x600 : public ORB::IWorldRenderer {
public:
    void GetBackBufferSize(int32_t& nWidth, int32_t& nHeight) override { nWidth = 800, nHeight = 600; }
    void GetMainTargetSize(int32_t& nWidth, int32_t& nHeight) override { nWidth = 800, nHeight = 600; }
};

// A view at (0, 0, 1000) looking along +y with z up, 800 x 600 pixels; a 10000 x 8000 terrain.
class ScreenFunctions : public TEST::EngineExportsFixture {
protected:
    void SetUp() override
    {
        EngineExportsFixture::SetUp();
        ORB::GetEngineServices().SetWorldRenderer(&m_backBuffer);
        ORB::g_pViewsLayout = &m_layout;
        m_layout.SetViewCount(1);
        m_layout.SetViewport(0, TAV::Box(Point(0, 0), Point(800, 600)));
        GX::Transform& camera = m_layout.GetCameraTransform(0);
        const float aRotation[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
        std::copy(std::begin(aRotation), std::end(aRotation), camera.m_Rotation);
        camera.m_Translation[0] = 0;
        camera.m_Translation[1] = 0;
        camera.m_Translation[2] = 10;  // renderer units
        m_layout.UpdateCameras(0);
        m_realm.m_pTerrain = &m_terrain;
        ORB::g_PixelWorldPos.Serve(0, 0, 0);
    }
    void TearDown() override
    {
        ORB::GetEngineServices().SetViewPicking(nullptr);
        ORB::GetEngineServices().SetWorldRenderer(nullptr);
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        ORB::g_pViewsLayout = nullptr;
        EngineExportsFixture::TearDown();
    }

    BackBuffer800x600 m_backBuffer;
    ORB::ViewsLayout m_layout;
    TEST::TerrainDouble m_terrain{10000, 8000, [](const Point&) { return 0; }};
};

TEST_F(ScreenFunctions, ProjectionsAndTheCamera)
{
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"GameToScreen(point(0, 2000, 1000))", "true (400, 300)"},
        // Behind the camera: mirrored through the camera plane, still filled in.
        {"GameToScreen(point(0, -2000, 1000))", "false (400, 300)"},
        {"ScreenToGame(point(400, 300))", "(0, 100, 1000)"},
        {"GameToCamera(point(0, 2000, 1000), point(0, 0, 1000), point(1, 2, 3))", "(400, 300)"},
        {"GameToCamera(point(0, 2000, 1000), point(0, 3000, 1000), point(1, 2, 3))", "false"},
        {"CameraPosLastRenderedFrame()", "(0, 0, 1000)"},
        {"GetCameraLH(0, 500)", "500 0"},
        {"GetCameraLH(5400, 500)", "0 500"},
        {"GetCameraLH(10800, 500)", "-500 0"},
        {"GetNearZInGameUnits()", "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    // A point to the camera's side lands off the centre: the projection is not a constant.
    EXPECT_NE(Eval("GameToScreen(point(500, 2000, 1000))"), "true (400, 300)");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("GameToCamera(point(0, 0, 0), point(0, 0, 0))"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_GameToCamera: ");
    EXPECT_EQ(Eval("GetCameraLH(1)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_GetCameraLH: ");
}

TEST_F(ScreenFunctions, PixelRequestIsHandedOverOnce)
{
    EXPECT_EQ(Eval("ReturnPixelWorldPos()"), "(0, 0, 0)");
    Run("RequestPixelWorldPos(10, 20)");
    EXPECT_EQ(Eval("ReturnPixelWorldPos()"), "");
    int32_t x = 0, y = 0;
    ASSERT_TRUE(ORB::g_PixelWorldPos.GetPixel(x, y));
    EXPECT_EQ(Point(x, y), Point(10, 20));
    ORB::g_PixelWorldPos.Serve(1.5f, -2.0f, 0.25f);
    EXPECT_EQ(Eval("ReturnPixelWorldPos()"), "(150, -199, 25)");
    // Served results are kept until the next request.
    EXPECT_EQ(Eval("ReturnPixelWorldPos()"), "(150, -199, 25)");
    // Without exactly two integers no request is made.
    Run("RequestPixelWorldPos(10) RequestPixelWorldPos('a', 'b') RequestPixelWorldPos(1, 2, 3)");
    EXPECT_FALSE(ORB::g_PixelWorldPos.IsPending());
    EXPECT_EQ(TakeReport(), "");
    // The default renderer serves a pending request with the origin.
    Run("RequestPixelWorldPos(1, 1)");
    GX::GetDefaultShellRenderer()->ServePixelRequest();
    EXPECT_EQ(Eval("ReturnPixelWorldPos()"), "(0, 0, 0)");
}

TEST_F(ScreenFunctions, TerrainCursorsClampAndFallBack)
{
    ORB::CursorRecord& cursor = m_layout.m_Cursor;
    EXPECT_EQ(Eval("GetTerrainCursor()"), "(-2147483648, -2147483648, -2147483648)");
    cursor.m_Mouse.Store(Point(30, 7990, 55));
    cursor.m_MouseFallback.Store(Point(5000, 4000, 0));
    cursor.m_Gamepad.Store(Point(9990, 10, 66));
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"GetTerrainCursor()", "(30, 7990, 55)"},
        {"GetTerrainCursor(100)", "(100, 7900)"},
        {"GetTerrainGamepadCursor(100)", "(9900, 100)"},
        // A negative clamp takes the fallback when the point is not inside by the border.
        {"GetTerrainCursor(-1)", "(5000, 4000)"},
        {"GetTerrainCursor(-1, 10)", "(5000, 4000)"},
        {"GetTerrainCursor(-1, 5)", "(30, 7990)"},
        {"GetTerrainGamepadCursor(-20, 0)", "(9990, 10)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    m_realm.m_pTerrain = ORB::GetEmptyTerrain();
    EXPECT_EQ(Eval("select('#', GetTerrainCursor())"), "0");
}

TEST_F(ScreenFunctions, ClosestObjInsideEllipsePrefersTheFirstList)
{
    ORB::ClassRecord* pClass = Class("Thing");
    Obj("ahead", pClass, Point(0, 2000, 1000));     // the centre pixel (400, 300)
    Obj("aside", pClass, Point(200, 2000, 1000));   // off the centre, still on screen
    Obj("offscreen", pClass, Point(5000, 2000, 1000));
    const struct {
        const char* szExpr;
        const char* szExpected;
    } cases[] = {
        {"(function() local o, b = ClosestObjInsideEllipse({aside, ahead}, {}, point(400, 300), 5, 5) "
         "return o == ahead, b end)()",
         "true false"},
        {"(function() local o, b = ClosestObjInsideEllipse({}, {ahead}, point(400, 300), 5, 5) "
         "return o == ahead, b end)()",
         "true true"},
        // The second list is searched only when the first gives nothing.
        {"(function() local o, b = ClosestObjInsideEllipse({ahead}, {aside}, point(400, 300), 5, 5) "
         "return o == ahead, b end)()",
         "true false"},
        {"select('#', ClosestObjInsideEllipse({offscreen}, {}, point(400, 300), 5000, 5000))", "0"},
        {"select('#', ClosestObjInsideEllipse({ahead}, {}, point(10, 10), 5, 5))", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szExpected);
    }
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("ClosestObjInsideEllipse({}, 5, point(1, 1), 5, 5)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_ClosestObjInsideEllipse: ");
}

TEST(ScreenFunctionsClamp, ClampToMapKeepsPointsNearTheEdges)
{
    const struct {
        Point p;
        int32_t c;
        Point expected;
    } cases[] = {
        {Point(5, 5, 7), 0, Point(5, 5, 7)},
        {Point(5, 995, 7), 100, Point(100, 900)},
        {Point(-50, 1200, 7), -20, Point(-20, 1020)},
        {Point(500, 500, 7), 10, Point(500, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(ORB::ClampToMap(c.p, c.c, 1000, 1000), c.expected);
    }
}

// A picking service that finds one object and knows the precise selection by handle.
class OnePicker : public ORB::IViewPicking {
public:
    ORB::GameObject* GetCursorObject(const Point& pixel, uint32_t uMask, Point* pHit) override
    {
        m_uLastMask = uMask;
        m_lastPixel = pixel;
        if (pHit)
            *pHit = Point(7, 8, 9);
        return m_pObject;
    }
    bool GetCursorTerrainPos(const Point&, bool, Point& out) override
    {
        out = Point(50, 60, 0);
        return m_bCursorPos;
    }
    int32_t GetPreciseSelection() override { return m_nSelected; }

    ORB::GameObject* m_pObject = nullptr;
    bool m_bCursorPos = true;
    int32_t m_nSelected = 0;
    uint32_t m_uLastMask = 0;
    Point m_lastPixel;
};

TEST_F(ScreenFunctions, PickingThroughTheRenderersService)
{
    // The stand-in renderer picks nothing.
    EXPECT_EQ(Eval("GetTerrainCursorObj(point(10, 10))"), "nil");
    EXPECT_EQ(Eval("GetClosestSurfHitPoint()"), "(0, 0)");
    EXPECT_EQ(Eval("GetPreciseCursorObj()"), "nil");
    EXPECT_EQ(Eval("GetCursorObjSel(point(1, 1), {})"), "nil");

    OnePicker picker;
    ORB::GetEngineServices().SetViewPicking(&picker);
    ORB::GameObject* pObject = Obj("a", Class("Thing"), Point(100, 100, 0));
    picker.m_pObject = pObject;
    EXPECT_EQ(Eval("GetTerrainCursorObj(point(10, 12)) == a, tco(point(10, 12)) == a"), "true true");
    EXPECT_EQ(picker.m_lastPixel, Point(10, 12));
    EXPECT_EQ(picker.m_uLastMask, ORB::efVisible);
    EXPECT_EQ(Eval("GetTerrainCursorObjSel(point(10, 12)) == a"), "true");
    EXPECT_EQ(picker.m_uLastMask, 0x40008u);
    // The pixel (0, 0) picks nothing without asking.
    picker.m_uLastMask = 0;
    EXPECT_EQ(Eval("GetTerrainCursorObj(point(0, 0))"), "nil");
    EXPECT_EQ(picker.m_uLastMask, 0u);
    EXPECT_EQ(Eval("GetClosestWalkSurfHitPoint()"), "(7, 8, 9)");
    EXPECT_EQ(picker.m_uLastMask, 0x4008u);

    // The precise selection is held by handle: an object gone since the pass gives nil.
    auto* pPrecise = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.EnablePreciseSelection"));
    ASSERT_NE(pPrecise, nullptr);
    pPrecise->Set(1);
    picker.m_nSelected = pObject->m_handle;
    EXPECT_EQ(Eval("GetPreciseCursorObj() == a"), "true");
    pObject->m_enumFlags &= ~ORB::efLive;
    EXPECT_EQ(Eval("GetPreciseCursorObj()"), "nil");
    pObject->m_enumFlags |= ORB::efLive;
    pPrecise->Set(0);
    EXPECT_EQ(Eval("GetPreciseCursorObj()"), "nil");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(ScreenFunctions, TerrainCursorXYNeedsACameraController)
{
    EXPECT_EQ(Eval("GetTerrainCursorXY(point(1, 1))"), "(0, 0)");
    EXPECT_EQ(TakeReport(), "ORB::l_GetTerrainCursorPointXY: ORB::g_pGame->GetFrameController()");
    m_layout.SetControllerType(0, ORB::kControllerStrategy);
    // The stand-in renderer cannot compute a cursor point.
    EXPECT_EQ(Eval("select('#', GetTerrainCursorXY(point(1, 1)))"), "0");
    OnePicker picker;
    ORB::GetEngineServices().SetViewPicking(&picker);
    EXPECT_EQ(Eval("GetTerrainCursorXY(point(1, 1))"), "(50, 60, 0)");
    EXPECT_EQ(Eval("GetTerrainCursorXY(point(1, 1), 100)"), "(100, 100)");
    EXPECT_EQ(TakeReport(), "");
}

}  // namespace
