// Tests of the state and animation bindings: channel numbering and flags, debug lines, masks, static frames, the moment searches and the timing queries.
#include "Orb/ScriptApi/ObjectAnim.h"

#include "support/ObjectScriptFixture.h"
#include "support/StateEntity.h"

namespace {

using TAV::Point;

// Drives the animation bindings on an entity built in code, so that durations, moments, masks and
// step lengths are known numbers. SetUp registers three states, gives their indices to the script
// and creates two objects of one class: 'o', which has the entity, and 'bare', which has none.
// Tests change 'o' through script calls and then read results and reports, looking into the object
// itself where the script cannot show the change. In several tables a row builds on the state left
// by the rows before it, so their order matters.
class ObjectAnim : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The expected results contain the state numbers 0, 1 and 2, so no states of other
        // entities may come before the ones added here.
        ORB::FreeAllEntities();
        m_nLoop = m_entity.AddState("loop", 1000, true);
        m_nOnce = m_entity.AddState("once", 1000, false);
        // The speed of 200 percent halves the time this state takes, from 1000 to 500, and brings
        // its moments forward in the same way.
        m_nFast = m_entity.AddState("fast", 1000, true, 200);
        m_entity.AddMoment(m_nLoop, "hit", 300);
        m_entity.AddMoment(m_nOnce, "hit", 300);
        m_entity.AddMoment(m_nFast, "hit", 300);
        // A second moment without a type lets the tests tell counting all moments from counting
        // those of one type.
        m_entity.AddMoment(m_nFast, "", 600);
        m_entity.AddMask("Upper", 2);
        // A mask that exists but covers nothing; HasAnimMask answers false for it, as for an
        // unknown name.
        m_entity.AddMask("Empty", 0);
        m_entity.State(m_nLoop).m_nStepLength = 80;
        m_entity.Register();
        // The zeros are placeholders: the real indices are known only in C++ and are written over
        // them just below.
        Run("EntityStates = {loop = 0, once = 0, fast = 0}");
        lua_getglobal(L, "EntityStates");
        for (auto [sz, n] : {std::pair{"loop", m_nLoop}, {"once", m_nOnce}, {"fast", m_nFast}}) {
            lua_pushinteger(L, n);
            // The number lies on top of the stack, so the table is at -2; setting the field
            // removes the number and leaves the table ready for the next name.
            lua_setfield(L, -2, sz);
        }
        lua_pop(L, 1);
        m_pClass = Class("Walker");
        m_pObj = Obj("o", m_pClass, Point(1000, 1000));
        m_pObj->m_pEntity = m_entity.Get();
        // The state is written directly, without SetState, so the object begins with no animation
        // channels of its own.
        m_pObj->m_state = int16_t(m_nLoop);
        m_pBare = Obj("bare", m_pClass, Point(2000, 1000));
    }
    void TearDown() override
    {
        // The objects go first, because 'o' points at an entity until then.
        ObjectScriptFixture::TearDown();
        ORB::FreeAllEntities();
    }

    TEST::StateEntity m_entity{"Walker"};
    int m_nLoop = -1, m_nOnce = -1, m_nFast = -1;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObj = nullptr;
    ORB::GameObject* m_pBare = nullptr;
};

TEST_F(ObjectAnim, ChannelsCountFromOneAndCarryTheirFlags)
{
    // Gives channel 2 a state that plays once, backwards, while channel 1 keeps looping; the rows
    // below tell the two apart.
    Run("o:SetAnim(2, 'once', const.eReverse)");
    // Channels run from 1 to 9, and a number outside that range is reported. An empty channel
    // within it, such as 3, just gives -1. FindAnimChannel uses 0 for a state that is not playing,
    // which cannot be mistaken for a channel. One argument too many is reported as well, and the
    // call returns its fallback value, which for IsAnimLooping is true.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"o:GetAnimFlags(2)", "2049", ""},  // 0x801: reverse, and the state plays once
        {"o:GetAnim(2)", "1", ""},
        {"o:FindAnimChannel('once')", "2", ""},
        {"o:FindAnimChannel('loop')", "1", ""},
        {"o:FindAnimChannel('fast')", "0", ""},
        {"o:FindAnimChannel({})", "-1", "ORB::l_FindAnimChannel: "},
        {"o:HasAnim('once')", "true", ""},
        {"o:HasAnim('fast')", "false", ""},
        {"o:HasAnim()", "-1", "ORB::l_HasAnim: "},
        {"o:GetAnim(3)", "-1", ""},
        {"o:IsAnimLooping(1)", "true", ""},
        {"o:IsAnimLooping(2)", "false", ""},
        {"o:GetAnim(0)", "nil", "ORB::l_GetAnim: nChannel >= 1 && nChannel <= 9"},
        {"o:GetAnim(10)", "nil", "ORB::l_GetAnim: nChannel >= 1 && nChannel <= 9"},
        {"o:GetAnimFlags(10)", "nil", "ORB::l_GetAnimFlags: nChannel >= 1 && nChannel <= 9"},
        {"o:IsAnimLooping(-1)", "nil", "ORB::l_IsAnimLooping: nChannel >= 1 && nChannel <= 9"},
        {"o:ClearAnim(0)", "nil", "ORB::l_ClearAnim: nChannel >= 1 && nChannel <= 9"},
        {"o:GetAnim(1, 2)", "-1", "ORB::l_GetAnim: "},
        {"o:IsAnimLooping(1, 2)", "true", "ORB::l_IsAnimLooping: "},
        {"o:GetAnimSpeed(1, 2)", "0", "ORB::l_GetAnimSpeed: "},
        {"bare:IsAnimLooping()", "false", ""},
        {"o:GetAnimSpeedModifier()", "100", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
    // An inverse mask adds 0x80 to the 0x801 from before.
    Run("o:SetAnimMaskInverse(2, 'Upper')");
    EXPECT_EQ(Eval("o:GetAnimFlags(2)"), "2177");  // 0x881
}

TEST_F(ObjectAnim, DebugLinesOnlyForObjectsWithTheirOwnChannels)
{
    EXPECT_EQ(Eval("o:GetAnimDebug()"), "");
    Run("o:SetState('loop')");
    EXPECT_EQ(Eval("o:GetAnimDebug()"), "");  // still on the shared record
    // A flag cannot be kept in the shared record, so this call gives the object channels of its
    // own, and the debug line appears with R in its first flag place.
    Run("o:SetState('loop', const.eReverse)");
    EXPECT_EQ(Eval("o:GetAnimDebug()"), "s(0,loop) m() v(100) w(100) b(1000) d(1000) p(1000) f(R________)");
    // Clearing leaves the channel in place with state -1 and no duration, so it still has a debug
    // line.
    Run("o:SetAnim(2, 'once') o:ClearAnim(2)");
    EXPECT_EQ(Eval("o:GetAnimDebug(2)"), "s(-1,--invalid state--) m() v(100) w(100) b(1000) d(0) p(0) f(_________)");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(ObjectAnim, MasksByNameBooleanOrArgumentCount)
{
    Run("o:SetAnimMask('Upper')");
    // The first mask must have given the object its m_pEx, which this line and the loop below read
    // without a test for null.
    EXPECT_NE(m_pObj->m_pEx->m_BaseChannel.mask, nullptr);
    // Each row starts from the mask the previous one left. True keeps it, false removes it, and
    // the channel form sets it again. An unknown name removes it as well as reporting, so the last
    // call, refused for its argument count, finds no mask and sets none.
    const struct {
        const char* szCall;
        bool bMasked;
        const char* szReport;
    } cases[] = {
        {"o:SetAnimMask(true)", true, ""},
        {"o:SetAnimMask(false)", false, ""},
        {"o:SetAnimMask(1, 'Upper')", true, ""},
        {"o:SetAnimMask('Lower')", false, "object:SetAnimMask[Inverse] - Unknown mask \"Lower\""},
        {"o:SetAnimMask(1, 'Upper', 2)", false,
         "object:SetAnimMask[Inverse] - wrong number of parameters, must be object:SetAnimMask( mask [, channel=0 ] )!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        EXPECT_EQ(Eval(c.szCall), "");
        EXPECT_EQ(TakeReport(), c.szReport);
        EXPECT_EQ(m_pObj->m_pEx->m_BaseChannel.mask != nullptr, c.bMasked);
    }
    EXPECT_EQ(Eval("o:HasAnimMask('Upper'), o:HasAnimMask('Empty'), o:HasAnimMask('Lower'), bare:HasAnimMask('Upper')"),
              "true false false false");
}

TEST_F(ObjectAnim, StaticFrameStopsTheBaseChannel)
{
    Run("o:SetStaticFrame('once', 2500)");
    // The state lasts 1000, so a frame of 2500 lies past its end. A state that plays once stops at
    // the last phase, 999, while the looping one below wraps round twice to 500.
    EXPECT_EQ(Eval("o:GetAnim(), o:GetAnimSpeed(), o:GetAnimPhase()"), "1 0 999");
    Run("o:SetStaticFrame('loop', 2500)");
    EXPECT_EQ(Eval("o:GetAnim(), o:GetAnimSpeed(), o:GetAnimPhase()"), "0 0 500");
}

TEST_F(ObjectAnim, MomentsAheadOfThePhase)
{
    // Setups carry over from row to row. From phase 500 the moment at 300 is reached after the 500
    // left in the loop plus 300, so 800; a moment exactly at the phase is 0 away. With speed 0 the
    // moment exists but is never reached, which gives 999999999. A state that plays once has
    // already passed it at 500, which gives false, the same answer as for a moment that does not
    // exist.
    const struct {
        const char* szSetup;
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"o:SetAnim(1, 'loop', const.eKeepWeight) o:SetAnimPhase(1, 500)", "o:TimeToMoment(1, 'hit')", "800"},
        {"o:SetAnimPhase(1, 300)", "o:TimeToMoment(1, 'hit')", "0"},
        {"o:SetAnimPhase(1, 300)", "o:TypeOfMoment(1)", "hit"},
        {"o:SetAnimPhase(1, 500)", "o:TimeToMoment(1, 'hit', 0)", "200"},  // the other side of the phase
        {"o:SetAnimSpeed(1, 0)", "o:TimeToMoment(1, 'hit')", "999999999"},
        {"o:SetAnim(1, 'once', const.eKeepWeight) o:SetAnimPhase(1, 500)", "o:TimeToMoment(1, 'hit')", "false"},
        {"", "o:TimeToMoment(1, 'miss')", "false"},
        {"", "o:TypeOfMoment(1)", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        Run(c.szSetup);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
}

TEST_F(ObjectAnim, MomentsOfEntityStates)
{
    // Times are divided by the entity speed, so the moment at 300 in 'fast' comes at 300 × 100 /
    // 200 = 150. A second 'hit' in the loop comes one duration later, at 300 + 1000, while a state
    // that plays once has no second one and gives no value.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"GetAnimMoment('Walker', 'loop', 'hit')", "300", ""},
        {"GetAnimMoment('Walker', 'loop', 'hit', 2)", "1300", ""},  // once more round the loop
        {"GetAnimMoment('Walker', 'once', 'hit', 2)", "", ""},
        {"GetAnimMoment(o, 'fast', 'hit')", "150", ""},  // at entity speed 200
        {"GetAnimMomentType('Walker', 'fast', 2)", "", ""},  // the second moment's type is empty
        {"GetAnimMomentType('Walker', 'loop', 1)", "hit", ""},
        {"GetAnimMomentType('Walker', 'loop')", "false", "ORB::l_GetAnimMomentType: "},
        {"GetAnimMomentsCount('Walker', 'fast')", "2", ""},
        {"GetAnimMomentsCount('Walker', 'fast', 'hit')", "1", ""},
        {"GetAnimMomentsCount('Walker', 'fast', '')", "1", ""},
        {"GetAnimMomentsCount('Nobody', 'fast')", "-1", "ORB::l_GetAnimMomentsCount: "},
        {"#GetStateMoments('Walker', 'fast')", "2", ""},
        {"GetStateMoments('Walker', 'fast')[1].time, GetStateMoments('Walker', 'fast')[2].type",
         "300 nil", ""},  // stored times, not speed-scaled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST_F(ObjectAnim, TimingAndStateQueries)
{
    // A scale of 150 percent turns the step length of 80 into 120 when the object is asked, while
    // asking by entity name still gives 80.
    m_pObj->m_scale = 150;
    // Rows build on one another. From phase 400 the loop needs 600 to its end and 100 more to
    // phase 100, so 700; a state that plays once cannot go back and gives no value. The speed
    // modifier of 50 doubles a duration of 1000 to 2000 and stays in force, so 'fast' takes 500
    // for the entity but 1000 for the object. An object without an entity still answers 1000, with
    // a report. A state the entity lacks, such as 77, counts as static.
    const struct {
        const char* szSetup;
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"o:SetAnim(1, 'loop', const.eKeepWeight)", "o:TimeToAnimEnd()", "1000", ""},
        {"o:SetAnimPhase(1, 400)", "o:TimeToPhase(1, 100)", "700", ""},
        {"", "o:TimeFromAnimStart()", "400", ""},
        {"o:SetAnim(1, 'once', const.eKeepWeight) o:SetAnimPhase(1, 400)", "o:TimeToPhase(1, 100)", "", ""},
        {"o:SetAnimSpeed(1, 0)", "o:TimeToAnimEnd()", "999999999", ""},
        {"", "bare:TimeToAnimEnd()", "1000",
         "GetTimeToAnimEnd called for object of class Walker with no entity"},
        {"o:SetAnimSpeedModifier(50) o:SetAnimSpeed(1, 100)", "o:GetAnimDuration()", "2000", ""},
        {"", "GetAnimDuration('Walker', 'fast'), GetAnimDuration(o, 'fast')", "500 1000", ""},
        {"", "o:GetStepLength('once'), o:GetStepLength('loop'), GetStepLength('Walker', 'loop')", "-1 120 80", ""},
        {"", "GetEntityStepVector('Walker', 'loop', 0)", "(0, 0, 0)", ""},
        {"", "GetEntityStepVector('Nobody', 'loop')", "(0, 0, 0)", ""},
        {"", "IsEntityAnimLooping('Walker', 'loop'), IsEntityAnimLooping('Walker', 'once')", "true false", ""},
        {"", "IsEntityAnimLooping('Walker')", "-1", "ORB::l_IsEntityAnimLooping: "},
        {"", "HasState('Walker', 'loop'), HasState('Walker', 'nowhere'), HasState(o, 99)", "true false false", ""},
        {"", "table.concat(EnumValidStates('Walker'), ','), GetNumStates('Walker')", "0,1,2 3", ""},
        {"", "IsStaticAnim(o), IsStaticAnim('Walker', 77), IsStaticAnim()", "false true true",
         "ORB::l_IsStaticAnim: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        Run(c.szSetup);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST_F(ObjectAnim, ChangeEntityNamesItAndStartsItsFirstState)
{
    // The object had no entity before, so its name, state and looping below all come from this one
    // call.
    Run("bare:ChangeEntity('Walker')");
    EXPECT_EQ(m_pBare->m_pEntity, m_entity.Get());
    EXPECT_EQ(Eval("bare.entity, bare:GetState(), bare:IsAnimLooping()"), "Walker 0 true");
    Run("bare:ChangeEntity('Nobody')");  // unknown: the "error" entity, which is not registered here
    EXPECT_EQ(m_pBare->m_pEntity, nullptr);
    EXPECT_EQ(Eval("bare.entity"), "Nobody");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(ObjectAnim, StatesListTheUnnamedOneAsDefault)
{
    TEST::StateEntity entity("Plain");
    // The state has no name of its own, and the list must show it as "default" rather than leave
    // it out.
    entity.AddState("", 0, false, 100, "zz_first");
    entity.AddState("second", 0, false);
    entity.Register();
    // The state names are added after the entity's own states: order by global index.
    EXPECT_EQ(Eval("table.concat(GetStates('Plain'), ',')"), "default,second");
    // An entity that does not exist still gives a table, only an empty one, so a script can loop
    // over the result; the report tells the two cases apart.
    EXPECT_EQ(Eval("#GetStates('Nobody')"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_GetStates: ");
}

}  // namespace
