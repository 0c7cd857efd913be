// Tests of the surface and bounds bindings: one-bit masks, boxes of rectangles, mirrored boxes, fallback masks and the radii.
#include "Orb/ScriptApi/ObjectSurfaces.h"

#include "support/ObjectScriptFixture.h"
#include "support/StateEntity.h"

namespace {

using TAV::Point;

// Checks what scripts read about the surfaces and boxes of an entity, asked for by entity name or
// through an object. SetUp builds one state with a collision rectangle in list 0, a walk triangle
// in list 5 and a box whose y range is not centred on zero. Object "o" shows this entity at scale
// 200, so results in object terms are doubled, while "bare" has no entity and shows the fallbacks.
// The tests compare results as text and take the report after each case.
class ObjectSurfaces : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        ORB::FreeAllEntities();
        m_nIdle = m_entity.AddState("idle", 0, false);
        Run("EntityStates = {idle = 0}");
        // A 200 x 100 rectangle of two collision triangles sharing the diagonal (0,0)-(200,100),
        // and one walk triangle.
        m_entity.AddSurface(m_nIdle, 0, Point(0, 0, 0), Point(200, 0, 0), Point(200, 100, 0));
        m_entity.AddSurface(m_nIdle, 0, Point(200, 100, 0), Point(0, 100, 0), Point(0, 0, 0));
        // List 5 is selected by the mask 1 << 5 = 0x20, and list 0 above by the mask 1.
        m_entity.AddSurface(m_nIdle, 5, Point(-50, -50, 0), Point(50, -50, 0), Point(0, 50, 0));
        m_entity.State(m_nIdle).m_Box = TAV::Box(Point(-10, 20, 0), Point(30, 60, 40));
        m_entity.State(m_nIdle).m_pSurfaces->m_nRadius = 300;
        m_entity.Register();
        m_pClass = Class("Crate");
        m_pObj = Obj("o", m_pClass, Point(1000, 1000, 0));
        m_pObj->m_pEntity = m_entity.Get();
        m_pObj->m_state = int16_t(m_nIdle);
        // Twice the normal size, so the radius 300 is reported as 600 for this object.
        m_pObj->m_scale = 200;
        Obj("bare", m_pClass, Point(2000, 1000));
    }
    void TearDown() override
    {
        ObjectScriptFixture::TearDown();
        // Follows the base TearDown because "o" points at the entity until then.
        ORB::FreeAllEntities();
    }

    TEST::StateEntity m_entity{"Crate"};
    int m_nIdle = -1;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObj = nullptr;
};

TEST_F(ObjectSurfaces, OneBitMasksSelectTheLists)
{
    // A mask has to have exactly one bit, within the ten lists; 0x30 has two and selects nothing.
    // The margin of 10 widens the 200 x 100 rectangle on each side, to -10..210 and -10..110, and
    // a negative margin counts as 0.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"#GetSurfacesConvexBounds('Crate', 'idle', 0x30, 0)", "0"},   // two bits
        {"#GetSurfacesConvexBounds('Crate', 'idle', 0x400, 0)", "0"},  // above the ten lists
        {"#GetSurfacesConvexBounds('Crate', 'idle', 0, 0)", "0"},
        {"#GetSurfacesConvexBounds('Crate', 'idle', 0x4, 0)", "0"},    // a kind the state lacks
        {"unpack(GetSurfacesConvexBounds('Crate', 'idle', 1, 10))",
         "(-10, -10, 0) (-10, 110, 0) (210, 110, 0) (210, -10, 0)"},
        {"tostring(GetSurfacesConvexBounds('Crate', 'idle', 1, -5)[3])", "(200, 100, 0)"},  // margin 0
        // The rectangle's two halves share the diagonal in opposite directions: one triple.
        {"unpack(GetSurfacesAsBoxes('Crate', 'idle', 1))",
         "(200, 100, 0) (0, 0, 0) (200, 0, 0)"},
        {"GetSurfacesAsBoxes('Crate', 'idle', 3)", "nil"},
        {"#GetSurfacesAsBoxes('Crate', 'idle', 0x400)", "0"},
        {"HasSurfaces(o, 0x20), HasSurfaces('Crate', 0x4), HasSurfaces(bare, 0x1)", "true false false"},
    };
    // GetSurfacesAsBoxes tells two kinds of bad mask apart: two bits give nil, a bit above the
    // lists gives an empty table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
}

TEST_F(ObjectSurfaces, BoxesAndRadii)
{
    // For "o" at (1000, 1000, 0) the box is scaled and then moved: x runs from 1000 - 10 * 2 = 980
    // to 1000 + 30 * 2 = 1060, and z from 0 to 40 * 2 = 80. With masks 0x4 and 0x20 the first
    // finds no surfaces, so the second is used and returned as 32.
    const struct {
        const char* szSetup;
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"", "GetEntityBBox(o), GetEntityBBox('Crate')", "(-10, 20, 0)-(30, 60, 40) (-10, 20, 0)-(30, 60, 40)", ""},
        {"", "GetEntityBBox('Crate', 'idle')", "(-10, 20, 0)-(30, 60, 40)", ""},
        {"", "GetEntityBBox(bare)", "(0, 0)-(0, 0)", ""},
        {"", "GetEntityBBox({})", "false", "ORB::l_GetEntityBBox: "},
        {"", "GetEntitySurfacesBBox('Crate', 0x4)", "(0, 0)-(0, 0) 0", ""},
        {"", "GetEntitySurfacesBBox('Crate', 0x4, 0x20)", "(-50, -50, 0)-(50, 50, 0) 32", ""},
        {"", "GetObjectBBox(bare, box(1, 2, 3, 4))", "(1, 2)-(3, 4)", ""},
        {"", "GetObjectBBox(o)", "(980, 1040, 0)-(1060, 1120, 80)", ""},
        {"", "GetSurfacesRadius(o), GetSurfacesRadius(bare)", "600 0", ""},
        {"", "o.GetRadius()", "-1", "ORB::l_GetObjRadius: "},
        {"", "o:GetRadius(), bare:GetRadius(), bare:GetHeight(), bare:GetMaxRadius()", "0 0 0 0", ""},
        {"", "GetSurfacesRadius()", "0", "ORB::l_GetSurfacesRadius: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        Run(c.szSetup);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        // Taking the report in every case, even when none is expected, keeps it from showing up in
        // the next one.
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

// The entity box of a mirrored object has its y range mirrored (its x range stays).
TEST_F(ObjectSurfaces, MirroredObjectsMirrorTheEntityBoxInY)
{
    // Mirroring negates and swaps the y limits, so 20..60 becomes -60..-20 and the minimum stays
    // below the maximum. Asked by entity name there is no object to be mirrored, so the box is
    // unchanged.
    m_pObj->m_gameFlags |= ORB::gofMirrored;
    EXPECT_EQ(Eval("GetEntityBBox(o), GetEntityBBox(o, 'idle'), GetEntityBBox('Crate')"),
              "(-10, -60, 0)-(30, -20, 40) (-10, -60, 0)-(30, -20, 40) (-10, 20, 0)-(30, 60, 40)");
}

}  // namespace
