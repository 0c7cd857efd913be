// Tests of code-drawn render objects: the factory's type order, registration per frame, parameters reread on change, text textures, labels drawn as screen quads, mesh lists by handle and the progress bar's fade.
#include "Gx/Render/gxCodeRenderObj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/ScriptApi/ObjectCustomData.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldFixture.h"

namespace {

// Classes with the parents a test gives them.
class ParentsClassManager : public ORB::IClassManager {
public:
    // Searches the parents depth first and in their given order. For Ring with parents Sphere and
    // Circle, the search for Circle first tries Sphere, finds no entry for it, and then matches. A
    // class does not count as its own ancestor, and the parents must not form a circle, or the
    // recursion would not end.
    bool HasAncestor(TAV::StrID cls, TAV::StrID base) override
    {
        auto it = m_Parents.find(cls);
        if (it == m_Parents.end())
            return false;
        for (TAV::StrID p : it->second)
            if (p == base || HasAncestor(p, base))
                return true;
        return false;
    }
    bool HasAnyAncestor(TAV::StrID, const ORB::ClassList&) override { return false; }
    // The list comes back empty even for classes that have parents in the map; only HasAncestor
    // and IsClass look there.
    void GetParents(TAV::StrID, ORB::ClassList& list) override { list.clear(); }
    void GetAncestors(TAV::StrID, ORB::ClassList& list) override { list.clear(); }
    bool IsClass(TAV::StrID cls) override { return m_Parents.count(cls) != 0; }
    void ForEachClass(ORB::IClassEnum&) override {}
    std::map<TAV::StrID, std::vector<TAV::StrID>> m_Parents;
};

// Glyph boxes 6 pixels wide and 12 high, filled white; an empty text, or one with a '#', measures
// 0 x 0.
class BoxFace : public GX::ICodeTextFace {
public:
    // The '#' lets a test make a single line measure nothing while its neighbours have a normal
    // size.
    TAV::Point MeasureText(const char* sz) override
    {
        const int32_t n = int32_t(strlen(sz));
        return n && !strchr(sz, '#') ? TAV::Point(6 * n, 12) : TAV::Point(0, 0);
    }
    // uPitch counts bytes, so the row is found through a byte pointer before it is used as pixels.
    // Rows are limited to nRows, but columns are not limited: the buffer must be at least 6 pixels
    // wide for each character.
    void RenderText(const char* sz, uint32_t* pPixels, uint32_t uPitch, int32_t nRows) override
    {
        for (int32_t y = 0; y < nRows && y < 12; ++y)
            for (int32_t x = 0; x < 6 * int32_t(strlen(sz)); ++x)
                reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pPixels) + size_t(y) * uPitch)[x] = 0xFFFFFFFF;
    }
};

// Counts its draws.
class CountingCR : public GX::CodeRenderObj {
public:
    using CodeRenderObj::CodeRenderObj;
    void ReadParameters(const ORB::ComponentCustomData&) override { ++m_nReads; }
    void Draw(const TAV::Matrix44&, int32_t, int32_t) override { ++m_nDraws; }
    int m_nReads = 0, m_nDraws = 0;
};

class gxCodeRenderObj : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        // The world is set up before the class manager is replaced, and TearDown undoes this in
        // the opposite order, so the world is taken down with the manager it started with.
        WorldFixture::SetUp();
        m_pOldClasses = ORB::g_pClassManager;
        ORB::SetClassManager(&m_Classes);
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
    }
    void TearDown() override
    {
        GX::g_pRenderDevice = m_pOldDevice;
        ORB::SetClassManager(m_pOldClasses);
        WorldFixture::TearDown();
    }
    // Both flags are needed: one gives the object the custom data the tests write to, the other
    // marks its class as drawn by code.
    ORB::GameObject* Object(const char* szClass)
    {
        return Make(MakeClass(szClass, ORB::cfComponentCustomData | ORB::cfCodeRenderable), TAV::Point(0, 0));
    }

    ParentsClassManager m_Classes;
    ORB::IClassManager* m_pOldClasses = nullptr;
    TEST::RecordingRenderDevice m_Device;
    GX::RenderDevice* m_pOldDevice = nullptr;
};

TEST_F(gxCodeRenderObj, TheFirstTypeOfTheClassInTheFactorysOrder)
{
    // Sphere stands first among the parents, yet CircleCR is expected: the factory's order
    // decides, not the order of the parents. ProgressBar has no entry at all and is found by its
    // own name.
    m_Classes.m_Parents[TAV::StrID("Ring")] = {TAV::StrID("Sphere"), TAV::StrID("Circle")};
    m_Classes.m_Parents[TAV::StrID("Label")] = {TAV::StrID("Text")};
    m_Classes.m_Parents[TAV::StrID("Hut")] = {};
    struct Case {
        const char* szClass;
        const char* szType;  // null: no render object
    } cases[] = {{"Ring", "CircleCR"}, {"Label", "TextCR"}, {"ProgressBar", "ProgressBarCR"}, {"Hut", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szClass);
        std::unique_ptr<GX::CodeRenderObj> p(GX::CreateCodeRenderObj(Object(c.szClass)));
        if (!c.szType) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        const bool bMatch = (!strcmp(c.szType, "CircleCR") && dynamic_cast<GX::CircleCR*>(p.get())) ||
                            (!strcmp(c.szType, "TextCR") && dynamic_cast<GX::TextCR*>(p.get())) ||
                            (!strcmp(c.szType, "ProgressBarCR") && dynamic_cast<GX::ProgressBarCR*>(p.get()));
        EXPECT_TRUE(bMatch) << c.szType;
        // The low four bits are compared as one value, so exactly the bit 0x4 may be set among
        // them.
        EXPECT_EQ(p->m_uFlags & 0xF, 0x4u);
    }
}

TEST_F(gxCodeRenderObj, AtMost256AreDrawnAFrameAndParametersAreReadOnChange)
{
    ORB::GameObject* pObject = Object("Marker");
    std::vector<std::unique_ptr<CountingCR>> objects;
    for (int i = 0; i < GX::kMaxCodeRenderables + 1; ++i)
        objects.push_back(std::make_unique<CountingCR>(pObject));
    // Registration goes to the list of the current build parity, so this has to name the same list
    // that is reset, counted and drawn below.
    GX::SetCodeRenderBuildParity(1);
    GX::ResetCodeRenderables(1);
    for (auto& p : objects)
        GX::RegisterCodeRenderable(p.get());
    // The count goes on past the limit; only drawing stops, after index 255.
    EXPECT_EQ(GX::GetCodeRenderableCount(1), 257);
    GX::DrawCodeRenderables(1, TAV::Matrix44::Identity(), 640, 480);
    EXPECT_EQ(objects[255]->m_nDraws, 1);
    EXPECT_EQ(objects[256]->m_nDraws, 0);
    // Emptying the list keeps the second draw from reaching the markers, so their counts stay at
    // 1. It also drops the plain pointers before the objects are destroyed.
    GX::ResetCodeRenderables(1);
    GX::DrawCodeRenderables(1, TAV::Matrix44::Identity(), 640, 480);
    EXPECT_EQ(objects[0]->m_nDraws, 1);

    // Read at creation (flag 1) and when a setter marked a change; a text slot stays a text.
    CountingCR& obj = *objects[0];
    ORB::ComponentCustomData* pData = pObject->GetComponentCustomData();
    ASSERT_NE(pData, nullptr);
    // Storing the text may mark a change as well. The second Update reads nothing, so the first
    // must have used up such marks along with the creation flag.
    ORB::SetCustomDataText(pData, 4, "label");
    obj.Update(0, 1);
    EXPECT_EQ(obj.m_nReads, 1);
    obj.Update(0, 0);
    EXPECT_EQ(obj.m_nReads, 1);
    // A change in slot 3 makes the marker read everything again; the text in slot 4 has to come
    // through that unharmed.
    pData->m_changed |= 1u << 3;
    obj.Update(0, 0);
    EXPECT_EQ(obj.m_nReads, 2);
    EXPECT_STREQ(ORB::GetCustomDataText(pData, 4), "label");
    // Without owner nothing is read.
    CountingCR orphan(nullptr);
    EXPECT_FALSE(orphan.Update(0, 1));
    EXPECT_EQ(orphan.m_nReads, 0);
}

// Only the collection of the engine's main scene registers markers; a reflection pass does not
// enter them a second time.
TEST_F(gxCodeRenderObj, OnlyTheMainSceneRegistersMarkers)
{
    GX::Engine engine;
    GX::TFrameDescr frame;
    ASSERT_EQ(GX::g_pEngine, &engine);
    // PushRenderOps finds out which scene is the main one through the engine's frame, so the frame
    // must be in place before the calls.
    engine.m_pFrameDescr = &frame;
    CountingCR marker(Object("Marker"));
    GX::PushBatch batch;
    GX::SetCodeRenderBuildParity(0);
    GX::ResetCodeRenderables(0);
    // The push into the reflection queue still returns true; only the count shows that the marker
    // was not registered.
    EXPECT_TRUE(marker.PushRenderOps(*frame.m_pReflectionScene->m_pQueue, batch, 0, 1.0f));
    EXPECT_EQ(GX::GetCodeRenderableCount(0), 0);
    EXPECT_TRUE(marker.PushRenderOps(*frame.m_pMainScene->m_pQueue, batch, 0, 1.0f));
    EXPECT_EQ(GX::GetCodeRenderableCount(0), 1);
    // frame is declared after engine and is destroyed first, so the engine must let go of it here.
    engine.m_pFrameDescr = nullptr;
}

// Each update places the marker where its object stands (metres) in the slot being prepared, with
// its radius around that place as the world sphere.
TEST_F(gxCodeRenderObj, UpdatesPlaceTheMarkerAtItsObject)
{
    ORB::GameObject* pObject =
        Make(MakeClass("Circle", ORB::cfComponentCustomData | ORB::cfCodeRenderable), TAV::Point(1500, -200));
    GX::CircleCR ring(pObject);
    // World units are hundredths of a metre: the position 1500, -200 becomes 15, -2, and the
    // radius of 250 becomes 2.5. It is written before Update, whose creation flag makes the marker
    // read it.
    pObject->GetComponentCustomData()->m_custom[1] = 250;
    ring.Update(0, 1);
    // Transforms are kept for two frames, and the mask picks the one that is being prepared.
    const float* t = ring.m_Transforms[GX::g_RenderFrame.m_nPrepareSlot & 1].m_Translation;
    EXPECT_FLOAT_EQ(t[0], 15.0f);
    EXPECT_FLOAT_EQ(t[1], -2.0f);
    EXPECT_FLOAT_EQ(ring.m_afWorldSphere[0], 15.0f);
    EXPECT_FLOAT_EQ(ring.m_afWorldSphere[3], 2.5f);
}

// The texture is as wide as its widest line and 12 pixels high for each line. The line break at
// the end of "ab" opens an empty second line, so the height is 24. In "a" above "abc" the first
// line is 6 of 18 pixels wide and, when centred, starts at (18 - 6) / 2 = 6.
TEST_F(gxCodeRenderObj, TextTexturesMeasureEmptyLinesAsASpaceAndCentreLines)
{
    BoxFace face;
    GX::TextCR text(Object("Text"));
    text.m_pFace = &face;
    struct Case {
        const char* szText;
        bool bCentre;
        int32_t nWidth, nHeight;
        int32_t nFirstLit;  // first lit pixel of row 0, -1 none
    } cases[] = {
        {"ab\n", true, 12, 24, 0},
        {"a\nabc", true, 18, 24, 6},
        {"a\nabc", false, 18, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        // The fields are set directly, which tests the building of the texture apart from the
        // reading of parameters.
        text.m_sText = c.szText;
        text.m_bCentreLines = c.bCentre;
        text.BuildTexture();
        EXPECT_EQ(text.m_nTextureWidth, c.nWidth);
        EXPECT_EQ(text.m_nTextureHeight, c.nHeight);
        ASSERT_NE(text.m_hTexture, -1);
        std::vector<uint32_t> row(size_t(c.nWidth));
        m_Device.ReadTexture(text.m_hTexture, 0, 0, 0, 0, c.nWidth, 1, c.nWidth * 4, row.data());
        const auto it = std::find(row.begin(), row.end(), 0xFFFFFFFFu);
        EXPECT_EQ(it == row.end() ? -1 : int32_t(it - row.begin()), c.nFirstLit);
    }
    // A line measuring 0 x 0: no texture is made and the last one stays.
    const int32_t hLast = text.m_hTexture;
    text.m_sText = "ab\n#";
    text.BuildTexture();
    // A width of 0 next to a valid handle is a legal state, so code that draws the label has to go
    // by the width; the handle alone still names the previous text's texture.
    EXPECT_EQ(text.m_nTextureWidth, 0);
    EXPECT_EQ(text.m_hTexture, hLast);

    // Slot 4 is the text only when it holds one.
    ORB::ComponentCustomData& data = *text.m_pOwner->GetComponentCustomData();
    // A slot can also hold a plain number. It must not be taken for a text, and the change flag
    // must stay off, or the texture would be built again for nothing.
    data.m_custom[4] = 3;
    text.m_bTextChanged = false;
    text.ReadParameters(data);
    EXPECT_FALSE(text.m_bTextChanged);
    ORB::SetCustomDataText(&data, 4, "hello");
    text.ReadParameters(data);
    EXPECT_TRUE(text.m_bTextChanged);
    EXPECT_EQ(text.m_sText, "hello");
}

TEST_F(gxCodeRenderObj, MeshListsAreFoundByCheckedHandlesOnly)
{
    GX::MeshCR mesh(Object("Mesh"));
    ORB::ComponentCustomData& data = *mesh.m_pOwner->GetComponentCustomData();
    const int32_t hPoints = GX::RegisterMarkerPoints({TAV::Point(100, 0, 0), TAV::Point(0, 200, 0), TAV::Point(0, 0, 300)});
    // One colour for three points: it is expected on each of them. Without a colour list every
    // point is grey, 0xFF808080.
    const int32_t hColors = GX::RegisterMarkerColors({0xFF00FF00});
    struct Case {
        const char* szWhat;
        int32_t nPoints, nColors;
        size_t uPoints;
        uint32_t uColor;
    } cases[] = {
        {"both lists", hPoints, hColors, 3, 0xFF00FF00},
        {"no colours", hPoints, 0, 3, 0xFF808080},
        {"colours in the points slot", hColors, hColors, 0, 0},
        {"forged handle", 0x12345678, hColors, 0, 0},
        {"address-like integer", int32_t(0x7FFFFFF0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        data.m_custom[0] = c.nPoints;
        data.m_custom[1] = c.nColors;
        mesh.ReadParameters(data);
        ASSERT_EQ(mesh.m_Points.size(), c.uPoints);
        for (uint32_t u : mesh.m_Colors)
            EXPECT_EQ(u, c.uColor);
    }
    // The loop ended with an invalid handle in this slot, so the valid one is put back. Its third
    // point also shows the scale: z = 300 becomes 3.
    data.m_custom[0] = hPoints;
    mesh.ReadParameters(data);
    EXPECT_EQ(mesh.m_Points[2].z, 3.0f);
    // A released handle is stale, also once its slot serves another list.
    GX::ReleaseMarkerList(hPoints);
    const int32_t hOther = GX::RegisterMarkerPoints({TAV::Point(0, 0, 0)});
    // If the two handles were equal, the marker that still holds the old one would silently draw
    // the new list; the handle has to tell more than the slot.
    EXPECT_NE(hOther, hPoints);
    mesh.ReadParameters(data);
    EXPECT_TRUE(mesh.m_Points.empty());
    // The lists are kept outside the test, so what it registered has to be released again.
    GX::ReleaseMarkerList(hOther);
    GX::ReleaseMarkerList(hColors);
}

// Labels drawn through the immediate drawer with the label effect of a fake shader cache.
class gxCodeRenderObjDraw : public gxCodeRenderObj {
protected:
    void SetUp() override
    {
        // The base comes first because it makes m_Device the global device. The effects and the
        // vertex ring are ready before the immediate drawer starts, and TearDown releases them in
        // the opposite order.
        gxCodeRenderObj::SetUp();
        m_Device.Init();
        m_Device.SetShaderCache(&m_Cache);
        GX::CreateDynamicRing(m_Device, 1048576);
        GX::ImmDraw::Init();
    }
    void TearDown() override
    {
        GX::ImmDraw::Release();
        GX::ReleaseDynamicRing();
        m_Device.SetShaderCache(nullptr);
        gxCodeRenderObj::TearDown();
    }
    TEST::FakeShaderProgram* Program()
    {
        GX::Shader* pShader = m_Cache.GetShaderForName(TAV::StrID("Billboard.fx"));
        return pShader ? static_cast<TEST::FakeShaderProgram*>(pShader->m_pProgram.Get()) : nullptr;
    }
    TEST::FakeShaderCache m_Cache{[](TAV::StrID name, const GX::ShaderKey&) {
        // strcmp gives 0 for equal names, so the first program is for every effect except the
        // label's. The label's parameter names are its own, which keeps its calls apart from those
        // of other effects.
        return strcmp(name.c_str(), "Billboard.fx")
                   ? new TEST::FakeShaderProgram({{"DiffuseMap", 1}, {"WorldViewProjection", 4}})
                   : new TEST::FakeShaderProgram({{"image", 1}, {"position", 1}, {"color", 1}});
    }};
};

// A label is a quad of the texture's pixel size at its projected place, first its shadow copy
// snapped to whole pixels and moved right and down, then the label in its own colour.
TEST_F(gxCodeRenderObjDraw, LabelsDrawTheirShadowThenThemselvesAtTheProjectedPlace)
{
    BoxFace face;
    GX::TextCR text(Object("Text"));
    text.m_pFace = &face;
    text.m_sText = "ab";  // 12 x 12 pixels
    // Tells Draw to build the texture first; the test never calls BuildTexture itself.
    text.m_bTextChanged = true;
    text.m_nShadowOffset = 2;
    text.m_uTextColor = 0xFFFF0000u;
    text.m_uShadowColor = 0x80000000u;
    // With the identity matrix these are already normalised device coordinates. On 640 x 480 the
    // place is (0.5 + 1) * 320 = 480 pixels across and (-0.25 + 1) * 240 = 180 up, the numbers
    // used for the shadow below.
    const float afAt[3] = {0.5f, -0.25f, 0.25f};
    memcpy(text.m_Transforms[0].m_Translation, afAt, sizeof(afAt));
    text.Draw(TAV::Matrix44::Identity(), 640, 480);
    ASSERT_NE(text.m_hTexture, -1);
    TEST::FakeShaderProgram* pProgram = Program();
    ASSERT_NE(pProgram, nullptr);
    std::vector<std::string> sets;
    // Only the setting of parameters is compared, in order; other recorded calls may change
    // without breaking the test.
    for (const std::string& call : pProgram->m_Calls)
        if (call.rfind("Set", 0) == 0)
            sets.push_back(call);
    // Shadow: x (2 + 480 - 0.5) * 2 / 640 - 1, y (-2 + 180 - 0.5) * 2 / 480 - 1.
    const std::string sImage = "SetTexture(image, " + std::to_string(text.m_hTexture) + ")";
    // Colours are split as alpha, red, green and blue from the top byte down. The shadow's alpha
    // of 0x80 becomes 128 / 255 = 0.501961. The label itself keeps the exact projected place,
    // without snapping.
    const std::vector<std::string> expected = {
        sImage,
        "SetConstants(position, 0.504688, -0.260417, 0.25, 1)",
        "SetConstants(color, 0, 0, 0, 0.501961)",
        sImage,
        "SetConstants(position, 0.5, -0.25, 0.25, 1)",
        "SetConstants(color, 1, 0, 0, 1)",
    };
    EXPECT_EQ(sets, expected);
    const std::vector<std::string> draws = m_Device.CallsTo("Draw");
    ASSERT_EQ(draws.size(), 2u);
    int32_t nKind = -1, nCount = -1;
    sscanf(draws[1].c_str(), "Draw(%d, %d", &nKind, &nCount);
    EXPECT_EQ(nKind, GX::kPrimTriangleList);
    EXPECT_EQ(nCount, 6);
    // The corners: half the texture's size in each direction, in normalised device coordinates.
    const std::vector<std::string> uploads = m_Device.CallsTo("UpdateBuffer");
    ASSERT_FALSE(uploads.empty());
    int32_t h = -1, nOffset = 0, nBytes = 0;
    ASSERT_EQ(sscanf(uploads.back().c_str(), "UpdateBuffer(%d, %d, %d", &h, &nOffset, &nBytes), 3);
    // Two triangles of 6 vertices, each with 5 floats of 4 bytes, make 120 bytes. The last upload
    // is taken from the ring at its recorded offset; v[0] belongs to the first vertex and v[25] to
    // the sixth.
    ASSERT_EQ(nBytes, 6 * 5 * 4);
    std::vector<float> v(30);
    memcpy(v.data(), m_Device.BufferBytes(h)->data() + nOffset, size_t(nBytes));
    // Half of 12 pixels is 6, and one pixel is 2 / 640 wide in device coordinates, which gives 12
    // / 640.
    EXPECT_FLOAT_EQ(v[0], -12.0f / 640.0f);
    EXPECT_FLOAT_EQ(v[1], 12.0f / 480.0f);
    EXPECT_FLOAT_EQ(v[25], 12.0f / 640.0f);
    EXPECT_FLOAT_EQ(v[26], -12.0f / 480.0f);

    // An empty label draws nothing.
    m_Device.ClearCalls();
    // The texture of "ab" still exists at this point, so the empty text itself has to stop the
    // drawing.
    text.m_sText.clear();
    text.Draw(TAV::Matrix44::Identity(), 640, 480);
    EXPECT_TRUE(m_Device.CallsTo("Draw").empty());
}

// A point mesh is one batch of its primitive kind; a kind the device does not know draws nothing.
TEST_F(gxCodeRenderObjDraw, PointMeshesDrawOneBatchOfAKnownPrimitiveKind)
{
    GX::MeshCR mesh(Object("Mesh"));
    mesh.m_Points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    mesh.m_Colors = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    struct Case {
        int32_t nKind;
        size_t uDraws;
    } cases[] = {{GX::kPrimLineStrip, 1}, {GX::kPrimPointList, 1}, {GX::kPrimPointList + 1, 0}, {-1, 0}};
    // The kinds just past the point list and just below 0 test both ends of the range; neither may
    // reach the device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nKind);
        m_Device.ClearCalls();
        mesh.m_nPrimitive = c.nKind;
        mesh.Draw(TAV::Matrix44::Identity(), 640, 480);
        const std::vector<std::string> draws = m_Device.CallsTo("Draw");
        ASSERT_EQ(draws.size(), c.uDraws);
        if (c.uDraws) {
            EXPECT_EQ(draws[0].rfind("Draw(" + std::to_string(c.nKind) + ", ", 0), 0u) << draws[0];
        }
    }
}

TEST(gxCodeRenderObjFade, ProgressBarFadesBetweenOnceAndTwiceTheTextDistance)
{
    // The distance at which the fade begins; it ends at twice this value.
    const float c = 100.0f;
    struct Case {
        float fDistance;
        float fFade;
    } cases[] = {{50.0f, 1.0f}, {100.0f, 1.0f}, {150.0f, 7.0f / 12.0f}, {200.0f, 0.0f}, {250.0f, 0.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fDistance);
        // The function takes the squared distance and fades evenly in the square, not in the
        // distance. At 150 this is 1 - (22500 - 10000) / (40000 - 10000) = 7 / 12, while an even
        // fade by distance would give one half.
        EXPECT_NEAR(GX::ComputeProgressBarFade(k.fDistance * k.fDistance, c), k.fFade, 1e-6f);
    }
}

}  // namespace
