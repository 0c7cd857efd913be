// Tests of object animation: channel arithmetic, starting and changing channels, state sync, queries, moments and the debug line.
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "support/WorldFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// Checks object animation against a clock that the tests set by hand, with expected numbers worked
// out from a state's length, its speed and the time gone by. MakeEntity turns a table of these
// rows into an entity, and the fixture hangs it on a class record, so that objects made from the
// class find their states by global index. A test then sets the time, starts or changes a channel,
// moves the time on and reads back stored fields or queries. Channel 0 is the base channel of the
// object's extra record; channel n above it is array element n - 1.
struct StateSpec {
    const char* szName;
    int32_t nDuration;
    int32_t nSpeed;
    bool bLooping;
    const char* szAnim;
    // Pairs of moment type and time. The time is a phase on the state's own length, so walk's hit
    // at 600 lies 600 into its 1000.
    std::vector<std::pair<const char*, int32_t>> moments;
};

// An entity whose states answer the global state names through a state map.
std::unique_ptr<ORB::Entity> MakeEntity(const char* szName, const std::vector<StateSpec>& states)
{
    auto p = std::make_unique<ORB::Entity>();
    p->m_Name = TAV::StrID(szName);
    // Every name is registered before the map is sized. Sizing first could leave new indices past
    // its end when the loop below writes to them.
    for (const StateSpec& spec : states)
        ORB::AddStateName(TAV::StrID(spec.szName));
    p->m_StateMap.assign(ORB::g_StateNames.size(), 0);
    p->m_nStateMapSize = int32_t(ORB::g_StateNames.size());
    for (const StateSpec& spec : states) {
        ORB::Entity::State s;
        s.m_Name = TAV::StrID(spec.szName);
        s.m_nDuration = spec.nDuration;
        s.m_nSpeed = spec.nSpeed;
        s.m_bLooping = spec.bLooping;
        s.m_AnimFile = spec.szAnim;
        for (const auto& [szType, nTime] : spec.moments)
            s.m_Moments.push_back({TAV::StrID(szType), nTime});
        p->m_States.push_back(std::move(s));
        // The map holds the position plus one, because 0 marks a state the entity lacks: the first
        // state is stored as 1. The push has to come before this line, since the size after it is
        // the stored value.
        p->m_StateMap[size_t(ORB::Entity::GetStateIdx(TAV::StrID(spec.szName)))] = int32_t(p->m_States.size());
    }
    p->m_nOwnStates = int32_t(p->m_States.size());
    return p;
}

// Looks the index up by name at each use, since it depends on which names have been registered and
// cannot be written as a constant.
int State(const char* sz)
{
    return ORB::Entity::GetStateIdx(TAV::StrID(sz));
}

class GameObjectAnim : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        TEST::WorldFixture::SetUp();
        // idle comes first, which makes it both the state a new object shows and the fallback for
        // unknown states. die is the only one that plays once, and at speed 50 its 500 ms last 500
        // * 100 / 50 = 1000 ms. pose has no animation file and a length of 800, which the
        // gofAnimated and phase-mapping checks rely on.
        m_pEntity = MakeEntity("Walker", {{"idle", 1000, 100, true, "idle.anim", {}},
                                          {"walk", 1000, 100, true, "walk.anim", {{"step", 200}, {"hit", 600}}},
                                          {"die", 500, 50, false, "die.anim", {}},
                                          {"pose", 800, 100, true, "", {}}});
        // Has no walk, so that the sync test can include a child unable to follow its parent.
        m_pPlain = MakeEntity("Plain", {{"idle", 1000, 100, true, "", {}}});
        m_pClass = MakeClass("Walker", ORB::cfComponentAttach);
        m_pClass->m_pEntity = m_pEntity.get();
    }
    void TearDown() override
    {
        // The base tears down while m_pEntity and m_pPlain still exist, because the class records
        // hold bare pointers to them. The members themselves are destroyed only after this method.
        TEST::WorldFixture::TearDown();
        ORB::FreeAllEntities();
    }
    void SetGameTime(int32_t t) { m_session.SetClocks(0, t, t); }
    Obj* MakeWalker() { return Make(m_pClass, Point(100, 100)); }

    std::unique_ptr<ORB::Entity> m_pEntity, m_pPlain;
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(GameObjectAnim, ChannelPhaseIntegratesSpeedChangesAndModifier)
{
    ORB::AnimChannel rising;
    // speed[0] keeps its default of 100, and speed[1] is the amount added to it by the end of the
    // change. The phase is the area under that line: at 500 the speed is 150, the mean so far 125,
    // and 500 * 125 / 100 = 625. Past the end it grows at the full 200: 1500 + 1000 * 2 = 3500.
    rising.speed[1] = 100;  // 100 -> 200 over 1000 ms from 0
    rising.tSpeed[1] = 1000;
    ORB::AnimChannel once;
    once.flags = ORB::ePlayOnce;
    struct Case {
        const char* szName;
        const ORB::AnimChannel* pChannel;
        int32_t t, nLength, nModifier, nPhase;
    };
    const ORB::AnimChannel plain;
    const Case cases[] = {
        {"mid-change", &rising, 500, 100000, 100, 625},
        {"change end", &rising, 1000, 100000, 100, 1500},
        {"after change", &rising, 2000, 100000, 100, 3500},
        {"looping", &plain, 250, 1000, 100, 250},
        {"looping next cycle", &plain, 1250, 1000, 100, 250},
        {"half modifier", &plain, 500, 1000, 50, 250},
        {"no length", &plain, 500, 0, 100, 0},
        {"play once running", &once, 700, 1000, 100, 700},
        {"play once past end", &once, 5000, 1000, 100, 999},
    };
    // A looping phase wraps, so 1250 of 1000 gives 250, while a play-once phase stops at length
    // minus one, 999. A length of 0 gives phase 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ORB::GetChannelPhase(*c.pChannel, c.t, c.nLength, c.nModifier), c.nPhase);
    }
    ORB::AnimChannel fading;
    // The change of -100 starts at 1000 and takes 400 ms. At 500 it has not begun; at 1100 a
    // quarter has passed, so 100 - 25 = 75; long after the end the weight rests at 0.
    fading.weight[0] = 100;
    fading.weight[1] = -100;
    fading.tWeight[0] = 1000;
    fading.tWeight[1] = 400;
    EXPECT_EQ(ORB::GetChannelWeight(fading, 500), 100);
    EXPECT_EQ(ORB::GetChannelWeight(fading, 1100), 75);
    EXPECT_EQ(ORB::GetChannelWeight(fading, 9000), 0);
}

TEST_F(GameObjectAnim, SetAnimStoresTheChannelAndLeavesDefaultsShared)
{
    Obj* p = MakeWalker();
    SetGameTime(3000);
    // A looping state at the default speed, weight and flags needs nothing stored.
    p->SetAnim(0, State("walk"), 0, 100, 100);
    EXPECT_EQ(p->m_state, State("walk"));
    EXPECT_FALSE(p->HasOwnEx());
    // Ignored: a channel out of range and a state the entity lacks.
    p->SetAnim(9, State("idle"), 0, 100, 100);
    // The name now has a valid index, but the entity has no state under it, so the call below must
    // leave both the state and the shared record alone.
    ORB::AddStateName(TAV::StrID("fly"));
    p->SetAnim(0, State("fly"), 0, 100, 100);
    EXPECT_EQ(p->m_state, State("walk"));
    EXPECT_FALSE(p->HasOwnEx());

    p->SetAnim(2, State("die"), ORB::eReverse, -5, 40);
    ASSERT_TRUE(p->HasOwnEx());
    const ORB::AnimChannel& c = p->m_pEx->m_pChannels[1];
    EXPECT_EQ(c.state, State("die"));
    EXPECT_EQ(c.speed[0], 100);  // a negative speed plays at 100
    EXPECT_EQ(c.weight[0], 40);
    EXPECT_EQ(c.start, 3000);
    EXPECT_EQ(c.tSpeed[0], 3000);
    // The caller passed only eReverse. ePlayOnce is added because die does not loop.
    EXPECT_EQ(c.flags, ORB::eReverse | ORB::ePlayOnce);
    // Bit 18 is 16 + 2: the bit for channel 2 sits in the upper half of the mask.
    EXPECT_EQ(p->m_pEx->m_ChannelMask, 1u << 18);
    EXPECT_EQ(p->FindAnimChannel(State("die")), 2);
    EXPECT_EQ(p->FindAnimChannel(State("pose")), -1);

    // A state without an animation file on the base channel leaves gofAnimated to channel 2.
    p->SetAnim(0, State("pose"), 0, 100, 100);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofAnimated);
    // Only pose is left after this, and it has no file, so gofAnimated drops. Bit 18 stays set, so
    // that bit does not tell whether channel 2 is playing.
    p->ClearAnim(2);
    EXPECT_EQ(p->GetAnimState(2), -1);
    EXPECT_FALSE(p->m_gameFlags & ORB::gofAnimated);
    EXPECT_TRUE(p->m_pEx->m_ChannelMask & (1u << 18));
}

// A copy takes the source's state but starts it afresh: from the clone's time, at full speed,
// without the source's play flags.
TEST_F(GameObjectAnim, CloneStartsTheSourcesStateAnew)
{
    Obj* src = MakeWalker();
    SetGameTime(1000);
    // Start time, direction and speed all differ from what the copy must show, so copying the
    // channel as it stands would fail the checks below.
    src->SetState(State("die"), ORB::eReverse, 50);
    SetGameTime(3000);
    Obj* copy = Obj::Clone(src, TAV::StrID());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_state, State("die"));
    ASSERT_TRUE(copy->HasOwnEx());
    const ORB::AnimChannel& c = copy->m_pEx->m_BaseChannel;
    EXPECT_EQ(c.state, State("die"));
    EXPECT_EQ(c.start, 3000);
    EXPECT_EQ(c.speed[0], 100);
    // eReverse is gone, while ePlayOnce is there because it follows from die itself.
    EXPECT_EQ(c.flags, ORB::ePlayOnce);
    EXPECT_TRUE(copy->m_gameFlags & ORB::gofAnimated);
}

TEST_F(GameObjectAnim, KeepPhaseMapsThePhaseOntoTheNewLength)
{
    Obj* p = MakeWalker();
    SetGameTime(0);
    p->SetAnim(1, State("walk"), 0, 100, 100);
    SetGameTime(400);
    p->SetAnim(1, State("pose"), ORB::eKeepPhase, 100, 100);  // 400 of 1000 -> 320 of 800
    EXPECT_EQ(p->GetAnimPhase(1), 320);
    // The 320 of 800 first maps back to 400 of 1000, and only then is it turned round.
    p->SetAnim(1, State("walk"), ORB::eKeepPhase | ORB::eReverse, 100, 100);
    // 400 of 1000, turned: 1000 - 400 - 1 = 599 stored, read reversed as 1000 - 599.
    EXPECT_EQ(p->m_pEx->m_pChannels[0].phase, 599);
    EXPECT_EQ(p->GetAnimPhase(1), 401);
}

TEST_F(GameObjectAnim, SpeedWeightPhaseAndModifierChanges)
{
    Obj* p = MakeWalker();
    SetGameTime(0);
    // Asking for the speed already in force stores nothing. The negative speed and the negative
    // duration below are ignored, so the object still shares the default record.
    p->SetAnimSpeed(0, 100, 0);
    EXPECT_FALSE(p->HasOwnEx());
    p->SetAnimSpeed(0, -1, 0);
    p->SetAnimSpeed(0, 50, -1);
    EXPECT_FALSE(p->HasOwnEx());

    p->SetAnim(0, State("walk"), 0, 100, 100);
    SetGameTime(200);
    p->SetAnimSpeed(0, 200, 1000);  // re-based at phase 200, then rising
    EXPECT_EQ(p->m_pEx->m_BaseChannel.phase, 200);
    SetGameTime(700);
    EXPECT_EQ(p->GetAnimSpeed(0), 150);
    // Half of the 1000 ms change has passed, so the speed went from 100 to 150 with a mean of 125:
    // 500 ms add 625 to the 200 kept at the re-base.
    EXPECT_EQ(p->GetAnimPhase(0), 200 + 625);
    EXPECT_TRUE(p->m_pEx->m_ChannelMask & 1u);

    // Fades from 100 starting at 700. At 800 a quarter of the 400 ms has gone, which leaves 75.
    p->SetAnimWeight(0, 0, 400);
    SetGameTime(800);
    EXPECT_EQ(p->GetAnimWeight(0), 75);

    p->SetAnimPhase(0, 1300);  // a looping state wraps
    EXPECT_EQ(p->GetAnimPhase(0), 300);
    p->SetAnim(1, State("die"), 0, 100, 100);  // L = 1000 (500 ms at 50 %)
    p->SetAnimPhase(1, 5000);                  // 10000 of 1000, clamped to 999, stored at 50 %
    EXPECT_EQ(p->m_pEx->m_pChannels[0].phase, 499);

    // The modifier is held within 0 to 255, so 300 becomes 255 and -4 becomes 0.
    p->SetAnimSpeedModifier(300);
    EXPECT_EQ(p->m_pEx->m_animSpeedModifier, 255);
    p->SetAnimSpeedModifier(-4);
    EXPECT_EQ(p->m_pEx->m_animSpeedModifier, 0);
    // With the modifier at 0 the phase stands still however far the clock moves. The end is then
    // out of reach, which the query reports as 999999999.
    const int32_t nFrozen = p->GetAnimPhase(0);
    SetGameTime(5000);
    EXPECT_EQ(p->GetAnimPhase(0), nFrozen);
    EXPECT_EQ(p->TimeToAnimEnd(0), 999999999);

    p->SetAnimStartTime(1, 1234);
    EXPECT_EQ(p->GetAnimStartTime(1), 1234);
    EXPECT_EQ(p->GetAnimStartTime(9), 0);
}

TEST_F(GameObjectAnim, SyncStatePassesStatesAndChangesToSyncChildren)
{
    Obj* parent = MakeWalker();
    ORB::ClassRecord* pPlainClass = MakeClass("Plain", ORB::cfComponentAttach);
    pPlainClass->m_pEntity = m_pPlain.get();
    Obj* child = MakeWalker();
    Obj* plainChild = Make(pPlainClass, Point(100, 100));
    Obj* loose = MakeWalker();
    for (Obj* c : {child, plainChild, loose})
        ASSERT_EQ(Obj::Attach(c, parent, -1), nullptr);
    // loose is attached as well but gets no flag, which shows that attachment alone does not pass
    // states on.
    for (Obj* o : {parent, child, plainChild})
        o->SetGameFlags(ORB::gofSyncState);
    SetGameTime(100);
    parent->SetState(State("walk"), 0, 100);
    EXPECT_EQ(parent->m_state, State("walk"));
    EXPECT_EQ(child->m_state, State("walk"));
    EXPECT_EQ(plainChild->m_state, State("idle"));  // it has no walk
    EXPECT_EQ(loose->m_state, State("idle"));
    parent->SetAnimSpeed(0, 50, 0);
    EXPECT_EQ(child->GetAnimSpeed(0), 50);
    EXPECT_EQ(loose->GetAnimSpeed(0), 100);
    // The flag keeps this change to the parent. The same call without it, below, does reach the
    // child.
    parent->SetAnim(3, State("pose"), ORB::eIgnoreSyncState, 100, 100);
    EXPECT_EQ(child->GetAnimState(3), -1);
    parent->SetAnim(3, State("pose"), 0, 100, 100);
    EXPECT_EQ(child->GetAnimState(3), State("pose"));
    parent->ClearAnim(3);
    EXPECT_EQ(child->GetAnimState(3), -1);
    // An unknown state falls back to the entity's first state.
    ORB::AddStateName(TAV::StrID("swim"));
    parent->SetState(State("swim"), 0, 100);
    EXPECT_EQ(parent->m_state, State("idle"));
}

TEST_F(GameObjectAnim, StateChangesMoveChildrenToTheNewStatesSpots)
{
    // idle holds spots 0..1 ("head", "hand"), walk spots 2..3 ("hand", "head").
    ORB::EnsureSpotPoolDefaults();
    for (const char* sz : {"head", "hand", "hand", "head"}) {
        ORB::Entity::Attach a;
        a.SetNames(0, uint32_t(ORB::g_SpotNames.FindOrAdd(TAV::StrID(sz), 2047)), 0);
        m_pEntity->m_Spots.push_back(a);
    }
    ORB::Entity::State* pIdle = m_pEntity->GetState(State("idle"));
    ORB::Entity::State* pWalk = m_pEntity->GetState(State("walk"));
    // The end index is exclusive. Both ranges hold the same names in opposite order, so a child
    // has to be moved by spot name: hand is 1 in idle and 2 in walk, whereas keeping the offset
    // would give 3, the head.
    pIdle->m_uFirstSpot = 0;
    pIdle->m_uEndSpot = 2;
    pWalk->m_uFirstSpot = 2;
    pWalk->m_uEndSpot = 4;
    Obj* parent = MakeWalker();
    Obj* child = MakeWalker();
    ASSERT_EQ(Obj::Attach(child, parent, 1), nullptr);
    const auto spot = [&] { return child->GetComponentAttach()->m_nSpot; };
    parent->SetState(State("walk"), 0, 100);
    EXPECT_EQ(spot(), 2);
    parent->SetAnim(3, State("idle"), 0, 100, 100);  // only the base channel picks the spots
    EXPECT_EQ(spot(), 2);
    parent->SetAnim(0, State("idle"), 0, 100, 100);
    EXPECT_EQ(spot(), 1);
}

TEST_F(GameObjectAnim, TimesToEndPhaseAndMoments)
{
    Obj* p = MakeWalker();
    SetGameTime(0);
    p->SetAnim(0, State("walk"), ORB::eDontCrossfade, 100, 100);
    p->SetAnim(1, State("die"), 0, 100, 100);
    SetGameTime(300);
    EXPECT_EQ(p->GetAnimPhase(0), 300);
    EXPECT_EQ(p->TimeToAnimEnd(0), 700);
    EXPECT_EQ(p->TimeToPhase(0, 500), 200);
    EXPECT_EQ(p->TimeToPhase(0, 100), 800);  // through the end of the cycle
    EXPECT_EQ(p->TimeToPhase(1, 100), -1);   // behind, and the state plays once
    EXPECT_EQ(p->TimeToPhase(0, 300), 0);
    EXPECT_EQ(p->TimeToMoment(0, 0, TAV::StrID()), 300);       // "hit" at 600
    // step at 200 is already behind phase 300, so the wait is the 700 left in this cycle plus 200.
    EXPECT_EQ(p->TimeToMoment(0, 0, TAV::StrID("step")), 900);  // the next cycle's step
    EXPECT_EQ(p->TimeToMoment(0, -1, TAV::StrID()), 100);      // behind: the step at 200
    EXPECT_EQ(p->TypeOfMoment(0, 0), TAV::StrID("hit"));
    // The index counts moments forward from the current phase: 0 is hit, and 1 runs over the end
    // of the cycle to step.
    EXPECT_EQ(p->TypeOfMoment(0, 1), TAV::StrID("step"));
    EXPECT_EQ(p->TimeToMoment(1, 0, TAV::StrID()), -1);  // no moments
    EXPECT_EQ(p->GetAnimDuration(State("die"), false), 1000);
    // With true the channel's current speed counts, which is why the same call gives 999999999
    // once the speed is 0.
    EXPECT_EQ(p->GetAnimDuration(State("walk"), true), 1000);

    p->SetAnimSpeed(0, 50, 0);
    // 700 of the phase is left, and at half speed that takes 1400 ms.
    EXPECT_EQ(p->TimeToAnimEnd(0), 1400);
    p->SetAnimSpeed(0, 0, 0);
    for (int32_t t : {p->TimeToAnimEnd(0), p->TimeToPhase(0, 900), p->TimeToMoment(0, 0, TAV::StrID()),
                      p->GetAnimDuration(State("walk"), true)})
        EXPECT_EQ(t, 999999999);

    // Channels the shared record lacks read as empty.
    Obj* q = MakeWalker();
    // q has started nothing, so it still reads from the shared record: channel 3 gives phase 0 and
    // flags -1, and only channel 0 answers, with the object's own state.
    EXPECT_EQ(q->GetAnimPhase(3), 0);
    EXPECT_EQ(q->GetAnimFlags(3), -1);
    EXPECT_EQ(q->GetAnimState(0), q->m_state);
    EXPECT_EQ(q->FindAnimChannel(q->m_state), 0);
    std::string s;
    EXPECT_FALSE(q->GetAnimDebugString(0, s));
}

TEST_F(GameObjectAnim, DebugLineFormat)
{
    Obj* p = MakeWalker();
    SetGameTime(1000);
    p->SetAnim(1, State("die"), ORB::eReverse | ORB::eKeepWeight | ORB::eDontCrossfadeNext, 80, 100);
    SetGameTime(1250);
    std::string s;
    ASSERT_TRUE(p->GetAnimDebugString(1, s));
    // 250 ms at 80 % is 200 of 1000, read reversed and one lower for a play-once state.
    EXPECT_EQ(s, "s(" + std::to_string(State("die")) + ",die) m() v(80) w(100) b(1000) d(1000) p(799) f(R_____W_N)");
    // Starting channel 1 gave the object an array that also covers channel 5, so there is a line
    // to print although nothing was started there. Its state of -1 prints as the invalid name.
    ASSERT_TRUE(p->GetAnimDebugString(5, s));  // an unused channel of the array
    EXPECT_EQ(s, "s(-1,--invalid state--) m() v(100) w(100) b(0) d(0) p(0) f(_________)");
}

}  // namespace
