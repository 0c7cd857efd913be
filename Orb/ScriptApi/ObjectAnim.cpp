// States and animation channels of game objects: starting and reading channels, masks, static frames, entity changes, animation moments and the timing queries.
#include "Orb/ScriptApi/ObjectAnim.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptApi/EntityArgs.h"
#include "Tav/Core/crRandom.h"
#include "lua.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>

namespace ORB {

// Lets scripts drive and query the animation of objects and entities. Scripts count channels and
// moments from 1 and the object methods from 0, so the bindings subtract one on the way in and
// FindAnimChannel adds one on the way out. Plain functions are adapted by the binding templates,
// with small wrapper types and their traits deciding how special arguments are read and results
// pushed; functions with several call forms read the Lua stack themselves. The three tables at the
// end gather the object methods, the globals and the entity queries, each entry naming what a
// script receives when its arguments are bad.
const char g_szBadChannel[] = "nChannel >= 1 && nChannel <= 9";

namespace {

using TAV::Point;

// A moment search's answer: its value, or false when the search found nothing.
struct IntOrFalse {
    // Empty means not found and reaches the script as false. Zero is a valid time and is pushed as
    // a number, which is why no special number marks the miss.
    std::optional<int32_t> m_n;
};
// An empty identifier stands for no answer and is pushed as false.
struct TextOrFalse {
    TAV::StrID m_id;
};
// Borrows the state from its entity and copies nothing; the moments are read only when the result
// is pushed. Null gives an empty table.
struct MomentList {
    const Entity::State* m_pState = nullptr;
};
// Holds plain strings side by side because the push function takes a pointer to the first one and
// a count.
struct NameList {
    std::vector<std::string> m_Names;
};
// A state argument whose unknown names read as -1 (LuaGetStateArg2).
struct StateOrMinusOneArg {
    int32_t m_n = -1;
};

}  // namespace

// These specialisations must come before the tables at the end, where the binding templates look
// them up.
template <>
struct LuaResultTraits<IntOrFalse> {
    static int Push(lua_State* L, const IntOrFalse& v) { return v.m_n ? LuaPushInt(L, *v.m_n) : LuaPushBool(L, false); }
};
template <>
struct LuaResultTraits<TextOrFalse> {
    static int Push(lua_State* L, const TextOrFalse& v)
    {
        return v.m_id.IsEmpty() ? LuaPushBool(L, false) : LuaPushString(L, v.m_id.c_str());
    }
};
template <>
struct LuaResultTraits<NameList> {
    static int Push(lua_State* L, const NameList& v)
    {
        return LuaPushStringArray(L, v.m_Names.data(), int(v.m_Names.size()));
    }
};
template <>
struct LuaArgTraits<StateOrMinusOneArg> {
    using Dest = StateOrMinusOneArg;
    static const char* Read(lua_State* L, int i, Dest& d) { return LuaGetStateArg2(i, L, d.m_n); }
};
template <>
struct LuaResultTraits<MomentList> {
    // Builds an array of small tables, one for each moment in stored order, with its time and, if
    // it has one, its type.
    static int Push(lua_State* L, const MomentList& v)
    {
        lua_newtable(L);
        if (!v.m_pState)
            return 1;
        int i = 0;
        for (const Entity::State::Moment& m : v.m_pState->m_Moments) {
            lua_createtable(L, 0, 2);
            // A moment without a type gets no "type" field, so scripts read nil there.
            if (!m.m_Type.IsEmpty()) {
                lua_pushstring(L, m.m_Type.c_str());
                lua_setfield(L, -2, "type");
            }
            lua_pushinteger(L, m.m_nTime);
            lua_setfield(L, -2, "time");
            // Storing the entry also pops it, which leaves the outer table on top for the next
            // round. The counter is raised first because Lua arrays start at 1.
            lua_rawseti(L, -2, ++i);
        }
        return 1;
    }
};

namespace {

// A failure answer for queries that return lists, so a script that loops over the result still has
// a table to loop over.
int EmptyTable(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

// The failure answer of the looping and static queries, in the form the binding code expects of
// such a function.
int True(lua_State* L)
{
    return LuaPushBool(L, true);
}

// The state a script channel plays; -1 for a channel outside 1..9.
int ChannelState(GameObject* p, int32_t nChannel)
{
    return IsScriptChannel(nChannel) ? p->GetAnimState(nChannel - 1) : -1;
}

// Attached children that take part in the synchronised state changes of p.
template <class Fn>
void ForEachSyncChild(GameObject* p, Fn fn)
{
    // The parent must carry the flag as well as the child. Only direct children are visited, not
    // their own children.
    if (!(p->m_gameFlags & gofSyncState))
        return;
    ComponentAttach* pAttach = p->GetComponentAttach();
    if (!pAttach)
        return;
    // The next sibling is read after fn has run, so fn must not detach the child it is given.
    for (GameObject* c = pAttach->m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling)
        if (c->m_gameFlags & gofSyncState)
            fn(c);
}

// ---- States and channels ----

void SetState(ObjArg obj, StateArg state, std::optional<int32_t> flags, std::optional<int32_t> speed)
{
    // Left-out options become no flags and a speed of 100, the same defaults SetAnim uses.
    obj->SetState(state, flags.value_or(0), speed.value_or(100));
}

int32_t GetState(ObjArg obj)
{
    return obj->m_state;
}

void SetAnim(ObjArg obj, int32_t nChannel, StateArg state, std::optional<int32_t> flags, std::optional<int32_t> speed,
             std::optional<int32_t> weight)
{
    // Script channel 1 becomes index 0. Weight, like speed, falls back to 100.
    obj->SetAnim(nChannel - 1, state, flags.value_or(0), speed.value_or(100), weight.value_or(100));
}

LuaResult<> ClearAnim(ObjArg obj, int32_t nChannel)
{
    // The channel is checked before it is turned into an index; a bad one becomes a reported
    // failure with the shared message, and the object is not touched.
    if (!IsScriptChannel(nChannel))
        return LuaFailure{g_szBadChannel};
    obj->ClearAnim(nChannel - 1);
    return {};
}

void SetAnimPhase(ObjArg obj, int32_t nChannel, int32_t nPhase)
{
    obj->SetAnimPhase(nChannel - 1, nPhase);
}

void SetRandAnimPhase(ObjArg obj, std::optional<int32_t> channel)
{
    const int32_t nChannel = channel.value_or(1);
    // The state now playing on the channel supplies the bound for the random phase, so a new
    // animation has to be set before this is called. A channel outside 1..9 is looked up as state
    // -1.
    const int32_t nDuration = obj->GetAnimDuration(ChannelState(obj, nChannel), true);
    obj->SetAnimPhase(nChannel - 1, TAV::g_pRandom->Random(nDuration));
}

void SetAnimStartTime(ObjArg obj, int32_t nChannel, int32_t nTime)
{
    obj->SetAnimStartTime(nChannel - 1, nTime);
}

void SetAnimSpeed(ObjArg obj, int32_t nChannel, int32_t nSpeed, std::optional<int32_t> time)
{
    obj->SetAnimSpeed(nChannel - 1, nSpeed, time.value_or(0));
}

void SetAnimWeight(ObjArg obj, int32_t nChannel, int32_t nWeight, std::optional<int32_t> time)
{
    obj->SetAnimWeight(nChannel - 1, nWeight, time.value_or(0));
}

void SetAnimSpeedModifier(ObjArg obj, int32_t nModifier)
{
    obj->SetAnimSpeedModifier(nModifier);
}

int32_t GetAnimSpeedModifier(ObjArg obj)
{
    // The modifier lives in the optional extension block; an object without one runs at the
    // neutral 100.
    return obj->m_pEx ? obj->m_pEx->m_animSpeedModifier : 100;
}

int32_t FindAnimChannel(ObjArg obj, StateArg state)
{
    // The shift to script numbering also turns an index of -1 into 0, so a script can read 0 as
    // not playing and 1 as the first channel.
    return obj->FindAnimChannel(state) + 1;
}

bool HasAnim(ObjArg obj, StateArg state)
{
    return obj->FindAnimChannel(state) >= 0;
}

// Freezes the object on one frame of a state by starting it at speed 0 and then writing the phase
// into the base channel directly. The requested time is first brought into the animation's range,
// with looping and reversal taken into account, and attached children are then set to the same
// frame.
void SetStaticFrame(ObjArg obj, StateArg state, int32_t nTime)
{
    obj->SetAnim(0, state, eDontCrossfade, 0, 100);
    Entity* pEntity = obj->m_pEntity;
    // At time 0 an object without its own extension needs nothing more, so no writable one is
    // requested. Without an entity or states there is no duration to work with.
    if ((!obj->HasOwnEx() && nTime == 0) || !pEntity || pEntity->m_States.empty())
        return;
    GameObjectEx* pEx = obj->GetExForWrite();
    if (!pEx)
        return;
    AnimChannel& base = pEx->m_BaseChannel;
    // The state is read back from the channel, not taken from the argument, so the figures below
    // belong to what the channel really holds.
    const int nState = base.state;
    const bool bHas = nState >= 0 && pEntity->HasState(nState);
    const int64_t d = bHas ? pEntity->GetAnimDuration(nState) : 0;
    const int64_t s = bHas ? pEntity->GetAnimSpeed(nState) : 0;
    obj->SetAnimSpeed(0, obj->GetAnimSpeed(0), 0);
    // Converts the time by the state's speed: at speed 50, a time of 300 becomes frame 600. The
    // product is taken in 64 bits, and a speed of 0 or less gives frame 0 instead of a division by
    // zero.
    int64_t nFrame = s > 0 ? int64_t(nTime) * 100 / s : 0;
    if (d <= 0)
        nFrame = 0;
    else if (pEntity->IsAnimLooping(nState))
        nFrame = ((nFrame % d) + d) % d;
    else
        nFrame = std::clamp<int64_t>(nFrame, 0, d - 1);
    // Played in reverse, the frame is counted from the end: with a duration of 10, frame 3 becomes
    // 6 and frame 0 becomes 9.
    if (d > 0 && (base.flags & eReverse))
        nFrame = d - nFrame - 1;
    // Undoes the conversion above. At speed 50 and a looping duration of 1000, a time of 700 gives
    // frame 1400, wrapped to 400, and is stored as phase 200.
    base.phase = int32_t(s * nFrame / 100);
    pEx->m_ChannelMask |= 1;
    // Children are given the frame, not the phase stored here, since that phase was scaled by this
    // entity's own speed; in the example above they get 400.
    if (!(base.flags & eIgnoreSyncState))
        ForEachSyncChild(obj, [&](GameObject* c) { c->SetAnimPhase(0, int32_t(nFrame)); });
}

// Swaps the entity and then renews what depends on it: surface flags, fade distances, render
// object and state. The entity has to be changed first, since the later steps ask the object about
// its new one.
void ChangeEntity(ObjArg obj, const char* szName)
{
    SetLuaMemberEntity(obj, szName);
    obj->ChangeEntity(TAV::StrID(szName));
    // Both masks are filled by one call and then applied separately, so flags left from the former
    // entity can be cleared as well as new ones set.
    uint32_t uSet = 0, uClear = 0;
    obj->GetSurfaceEnumFlags(uSet, uClear);
    obj->SetEnumFlags(uSet);
    obj->ClearEnumFlags(uClear);
    obj->GenerateFadeDistances();
    // The object gives up its render object here and may have had none, hence the test.
    if (GX::RenderObj* pRender = obj->TakeRenderObject())
        pRender->Detach();
    if (Entity* pEntity = obj->m_pEntity) {
        const int nDefault = GetDefaultState();
        // The default state is kept when the new entity has it; otherwise the search for the next
        // state starts at -1, before the first index. If the change left the object without an
        // entity, no state is set.
        const int nState = nDefault >= 0 && pEntity->HasState(nDefault) ? nDefault : pEntity->GetNextState(-1);
        obj->SetState(nState, 0, 100);
    }
}

bool HasAnimMask(ObjArg obj, const char* szName)
{
    if (!obj->m_pEntity)
        return false;
    // An unknown name is not caught separately: the lookup result goes straight to GetAnimMask,
    // and the null test below covers it. A mask without bones is answered as no mask.
    const Entity::AnimMask* pMask = obj->m_pEntity->GetAnimMask(obj->m_pEntity->FindAnimMask(szName));
    return pMask && !pMask->m_Bones.empty();
}

// Serves both the normal and the inverse binding. The mask is the last argument, so it stands at
// index 2 without a channel and at index 3 with one.
int SetAnimMaskReal(lua_State* L, bool bInverse)
{
    static const char* const szLabel = "ORB::SetAnimMaskReal";
    const int nTop = lua_gettop(L);
    if (nTop != 2 && nTop != 3) {
        LuaReportError(1, L,
                       "object:SetAnimMask[Inverse] - wrong number of parameters, must be object:SetAnimMask( mask [, "
                       "channel=0 ] )!");
        return 0;
    }
    ObjArg obj;
    int32_t nChannel = 1;
    // LuaSkip steps over the mask, which may be a boolean or a string and is therefore read by
    // hand further down.
    LuaArgs args = nTop == 2 ? ReadLuaArgs<ObjArg, LuaSkip>(L, obj, LuaSkip{})
                             : ReadLuaArgs<ObjArg, int, LuaSkip>(L, obj, nChannel, LuaSkip{});
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    int nMask = -1;
    // false keeps nMask at -1 and so removes the mask, while true leaves the current one as it is.
    if (lua_isboolean(L, nTop)) {
        if (lua_toboolean(L, nTop))
            return 0;
    } else {
        const char* szName = nullptr;
        if (const char* szErr = LuaGetString(nTop, L, szName))
            return LuaFail(L, szLabel, szErr, LuaNeutral::Nil);
        if (obj->m_pEntity)
            nMask = obj->m_pEntity->FindAnimMask(szName);
        // An unknown name is reported but still goes on to SetAnimMask with -1, so a misspelt mask
        // clears the old one. An empty name does the same without a message. An object without an
        // entity finds no masks, so any other name is reported there.
        if (nMask < 0 && *szName) {
            char szMessage[1024];
            std::snprintf(szMessage, sizeof(szMessage), "object:SetAnimMask[Inverse] - Unknown mask \"%s\"", szName);
            LuaReportError(1, L, szMessage);
        }
    }
    obj->SetAnimMask(nChannel - 1, nMask, bInverse);
    return 0;
}

// Reads (obj [, channel = 1]), at most two arguments.
const char* ReadObjChannel(lua_State* L, ObjArg& obj, int32_t& nChannel)
{
    // The count is checked by hand because the reader is told only how many arguments are
    // required. The channel is set to 1 beforehand and keeps that value if the script leaves it
    // out.
    if (lua_gettop(L) > 2)
        return g_szLuaArgMismatch;
    nChannel = 1;
    return ReadLuaArgsOpt<ObjArg, int>(L, 1, obj, nChannel).m_szError;
}

int32_t GetAnimPhase(ObjArg obj, std::optional<int32_t> channel)
{
    // A left-out channel means script channel 1, which is index 0; the getters that follow use the
    // same default.
    return obj->GetAnimPhase(channel.value_or(1) - 1);
}

int32_t GetAnimSpeed(ObjArg obj, std::optional<int32_t> channel)
{
    return obj->GetAnimSpeed(channel.value_or(1) - 1);
}

int32_t GetAnimWeight(ObjArg obj, std::optional<int32_t> channel)
{
    return obj->GetAnimWeight(channel.value_or(1) - 1);
}

int32_t GetAnimStartTime(ObjArg obj, std::optional<int32_t> channel)
{
    return obj->GetAnimStartTime(channel.value_or(1) - 1);
}

std::optional<std::string> GetAnimDebug(ObjArg obj, std::optional<int32_t> channel)
{
    std::string s;
    // A false return means there is nothing to describe, and the script gets the empty optional
    // instead of an empty text.
    if (!obj->GetAnimDebugString(channel.value_or(1) - 1, s))
        return std::nullopt;
    return s;
}

// ---- Moments ----

// An object argument gives its entity (none when it has none); anything else is read as an
// entity.
struct ObjOrEntityArg {
    // May be null even though reading succeeded, because an object can be without an entity;
    // functions that take this argument have to test it.
    Entity* m_p = nullptr;
};

}  // namespace

template <>
struct LuaArgTraits<ObjOrEntityArg> {
    using Dest = ObjOrEntityArg;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        GameObject* p = nullptr;
        // Tried as an object first, with that error thrown away: if the value is no object, the
        // entity reader decides, and its message is the one the script sees.
        if (!LuaGetObject(i, L, p) && p) {
            d.m_p = p->m_pEntity;
            return nullptr;
        }
        return LuaGetEntity(i, L, d.m_p);
    }
};

namespace {

MomentList GetStateMoments(EntityArg entity, StateArg state)
{
    return MomentList{entity->GetState(state)};
}

int32_t GetAnimMomentsCount(EntityArg entity, StateArg state, std::optional<ClassNameArg> type)
{
    // With a type only the moments of that type are counted, without one all of the state's
    // moments.
    return type ? entity->GetAnimMomentsCount(state, type->m_id) : entity->GetAnimMomentsTotal(state);
}

std::optional<std::string> GetAnimMomentType(ObjOrEntityArg entity, StateArg state, int32_t n)
{
    if (!entity.m_p)
        return std::nullopt;
    // Scripts count moments from 1, so the first is asked for as 0. A negative time is the sign
    // that no such moment exists, and it is tested before the type is used.
    const auto [type, nTime] = entity.m_p->GetAnimMoment(state, 0, false, n - 1, TAV::StrID());
    if (nTime < 0)
        return std::nullopt;
    return std::string(type.c_str());
}

std::optional<int32_t> GetAnimMoment(ObjOrEntityArg entity, StateArg state, ClassNameArg type, std::optional<int32_t> n)
{
    if (!entity.m_p)
        return std::nullopt;
    // Looks only among moments of the given type, and n defaults to the first of them.
    const int32_t nTime = entity.m_p->GetAnimMomentTime(state, 0, false, n.value_or(1) - 1, type.m_id);
    return nTime < 0 ? std::nullopt : std::optional<int32_t>(nTime);
}

TextOrFalse TypeOfMoment(ObjArg obj, int32_t nChannel, std::optional<int32_t> n)
{
    return TextOrFalse{obj->TypeOfMoment(nChannel - 1, n.value_or(1) - 1)};
}

IntOrFalse TimeToMoment(ObjArg obj, int32_t nChannel, ClassNameArg type, std::optional<int32_t> n)
{
    const int32_t nTime = obj->TimeToMoment(nChannel - 1, n.value_or(1) - 1, type.m_id);
    // Wrapped so that a miss reaches the script as false, while a time of 0 stays a number.
    return IntOrFalse{nTime < 0 ? std::nullopt : std::optional<int32_t>(nTime)};
}

// ---- Timing ----

std::optional<int32_t> TimeToPhase(ObjArg obj, int32_t nChannel, int32_t nPhase)
{
    const int32_t nTime = obj->TimeToPhase(nChannel - 1, nPhase);
    return nTime < 0 ? std::nullopt : std::optional<int32_t>(nTime);
}

int32_t TimeFromAnimStart(ObjArg obj)
{
    // Elapsed time is the full duration less what remains on the base channel: 1000 long with 300
    // to go gives 700.
    return obj->GetAnimDuration(obj->m_state, true) - obj->TimeToAnimEnd(0);
}

// ---- State queries of entities ----

bool HasState(EntityArg entity, StateOrMinusOneArg state)
{
    // An unknown state name arrives as -1 and is answered with false here, without asking the
    // entity and without an error.
    return state.m_n >= 0 && entity->HasState(state.m_n);
}

int32_t GetNumStates(EntityArg entity)
{
    // Counts every slot of the state array, which can be more than EnumValidStates returns.
    return int32_t(entity->m_States.size());
}

std::vector<int32_t> EnumValidStates(EntityArg entity)
{
    std::vector<int> states;
    entity->GetValidStates(states);
    return std::vector<int32_t>(states.begin(), states.end());
}

NameList GetStates(EntityArg entity)
{
    std::vector<int> states;
    entity->GetValidStates(states);
    NameList names;
    // A state without a name is listed as "default". An index that yields no state is skipped, so
    // the list may be shorter than that of EnumValidStates.
    for (int nState : states)
        if (const Entity::State* s = entity->GetState(nState))
            names.m_Names.push_back(s->m_Name.IsEmpty() ? "default" : s->m_Name.c_str());
    return names;
}

bool IsStaticAnimOf(Entity* pEntity, int nState)
{
    // A missing entity or state counts as static, as does an animation with no duration.
    return !pEntity || !pEntity->HasState(nState) || pEntity->GetAnimDuration(nState) == 0;
}

// A state's step vector, or what the bindings answer for a state the entity lacks.
Point EntityStepVector(Entity* pEntity, int nState, int32_t nAngle, int32_t nStart)
{
    // Testing first gives scripts a zero vector for an unknown entity or state. The call after it
    // asks at scale 100 and unmirrored, since there is no object to take these from.
    if (!pEntity || !pEntity->HasState(nState))
        return Point(0, 0, 0);
    return pEntity->GetStepVector(nState, nAngle, nStart, -1, 100, false);
}

bool IsEntityAnimLooping(EntityNameArg entity, StateArg state)
{
    return entity.m_p && entity.m_p->HasState(state) && entity.m_p->IsAnimLooping(state);
}

}  // namespace

// ---- Bindings ----

int l_SetAnimMask(lua_State* L)
{
    return SetAnimMaskReal(L, false);
}

int l_SetAnimMaskInverse(lua_State* L)
{
    return SetAnimMaskReal(L, true);
}

namespace {

// The channel bindings: the object and its script channel (1..9, 1 when left out). A bad object or
// argument count answers with pfnBad, a channel out of range with nil; else push answers for the
// 0-based channel.
template <class Push>
int OnScriptChannel(lua_State* L, const char* szLabel, LuaNeutralFn pfnBad, Push push)
{
    ObjArg obj;
    int32_t nChannel = 1;
    if (const char* szErr = ReadObjChannel(L, obj, nChannel))
        return LuaFail(L, szLabel, szErr, pfnBad);
    if (!IsScriptChannel(nChannel))
        return LuaFail(L, szLabel, g_szBadChannel, LuaNeutral::Nil);
    // push runs only after object and channel have passed their checks, so the callbacks need not
    // test either again.
    return push(*obj.m_p, nChannel - 1);
}

}  // namespace

int l_GetAnim(lua_State* L, const char* szLabel)
{
    return OnScriptChannel(L, szLabel, ObjNeutral::MinusOne,
                           [L](GameObject& o, int nChannel) { return LuaPushInt(L, o.GetAnimState(nChannel)); });
}

int l_GetAnimFlags(lua_State* L, const char* szLabel)
{
    return OnScriptChannel(L, szLabel, ObjNeutral::MinusOne,
                           [L](GameObject& o, int nChannel) { return LuaPushInt(L, o.GetAnimFlags(nChannel)); });
}

int l_IsAnimLooping(lua_State* L, const char* szLabel)
{
    return OnScriptChannel(L, szLabel, True, [L](GameObject& o, int nChannel) {
        const int nState = o.GetAnimState(nChannel);
        // An object without an entity, or a channel that plays nothing, is answered with false,
        // while a bad object argument is answered with true.
        return LuaPushBool(L, o.m_pEntity && nState >= 0 && o.m_pEntity->IsAnimLooping(nState));
    });
}

int l_TimeToAnimEnd(lua_State* L)
{
    static const char* const szLabel = "ORB::l_GetTimeToAnimEnd";
    ObjArg obj;
    int32_t nChannel = 1;
    if (const char* szErr = ReadObjChannel(L, obj, nChannel))
        return LuaFail(L, szLabel, szErr, ObjNeutral::MinusOne);
    // Without an entity there is no animation to time, so the call is reported, naming the
    // object's class, and 1000 is returned. The class itself may be null, in which case its name
    // is left blank.
    if (!obj->m_pEntity) {
        char szMessage[1024];
        std::snprintf(szMessage, sizeof(szMessage), "GetTimeToAnimEnd called for object of class %s with no entity",
                      obj->m_pClass ? obj->m_pClass->m_Name.c_str() : "");
        LuaReportError(1, L, szMessage);
        return LuaPushInt(L, 1000);
    }
    return LuaPushInt(L, obj->TimeToAnimEnd(nChannel - 1));
}

int l_GetStepVector(lua_State* L, const char* szLabel)
{
    const int nTop = lua_gettop(L);
    ObjArg obj;
    StateArg state;
    int32_t nAngle = 0, nStart = 0, nSpan = -1, nScale = 100;
    // Four arguments would give a start without a span, so the two are accepted only together:
    // valid calls have 1, 2, 3, 5 or 6 arguments.
    if (nTop == 4 || nTop > 6)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
    if (LuaArgs args = ReadLuaArgsOpt<ObjArg, StateArg, int, int, int, int>(L, 1, obj, state, nAngle, nStart, nSpan,
                                                                            nScale);
        args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    // The reader leaves left-out arguments at their initial values, so the argument count decides
    // when the object's own state and angle take their place.
    if (nTop < 2)
        state.m_n = obj->m_state;
    if (nTop < 3)
        nAngle = obj->GetAngle();
    if (!obj->m_pEntity)
        return LuaReturnPoint(L, Point(0, 0, 0));
    // Combines the scale asked for with the object's own: 50 on an object of scale 200 gives 100.
    // The product is taken in 64 bits before the division.
    const int32_t nPercent = int32_t(int64_t(nScale) * obj->m_scale / 100);
    return LuaReturnPoint(L, obj->m_pEntity->GetStepVector(state, nAngle, nStart, nSpan, nPercent, obj->IsMirrored()));
}

int l_IsStaticAnim(lua_State* L, const char* szLabel)
{
    // One argument means an object and its current state. Two mean an entity and a state, and the
    // state is read as a plain integer here.
    if (lua_gettop(L) == 1) {
        ObjArg obj;
        if (LuaArgs args = ReadLuaArgs<ObjArg>(L, obj); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, True);
        return LuaPushBool(L, IsStaticAnimOf(obj->m_pEntity, obj->m_state));
    }
    EntityArg entity;
    int32_t nState = 0;
    if (LuaArgs args = ReadLuaArgs<EntityArg, int>(L, entity, nState); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, True);
    return LuaPushBool(L, IsStaticAnimOf(entity, nState));
}

int l_GetAnimDuration(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    StateArg state;
    if (lua_gettop(L) == 1) {
        if (LuaArgs args = ReadLuaArgs<ObjArg>(L, obj); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
        return LuaPushInt(L, obj->GetAnimDuration(obj->m_state, true));
    }
    // Two arguments may begin with an object or an entity. The object form is tried first and
    // fails silently; only an error from the entity form below is reported.
    if (!ReadLuaArgs<ObjArg, StateArg>(L, obj, state).m_szError)
        return LuaPushInt(L, obj->GetAnimDuration(state, true));
    EntityArg entity;
    if (LuaArgs args = ReadLuaArgs<EntityArg, StateArg>(L, entity, state); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    // The state is tested first, so one that the entity lacks gives 0.
    return LuaPushInt(L, entity->HasState(state) ? entity->GetAnimDuration(state) : 0);
}

int l_GetStepLength(lua_State* L, const char* szLabel)
{
    const int nTop = lua_gettop(L);
    if (nTop != 1 && nTop != 2)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
    Entity* pEntity = nullptr;
    int64_t nScale = 100;
    StateArg state;
    // A string names an entity, which has no scale of its own and is measured at 100. Anything
    // else must be an object, which brings its own scale and, when no state is given, its current
    // state.
    if (lua_type(L, 1) == LUA_TSTRING) {
        EntityNameArg name;
        if (LuaArgs args = ReadLuaArgs<EntityNameArg, StateArg>(L, name, state); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
        pEntity = name.m_p;
    } else {
        ObjArg obj;
        if (LuaArgs args = ReadLuaArgsOpt<ObjArg, StateArg>(L, 1, obj, state); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
        pEntity = obj->m_pEntity;
        nScale = obj->m_scale;
        if (nTop == 1)
            state.m_n = obj->m_state;
    }
    if (!pEntity)
        return LuaPushInt(L, 0);
    const int64_t nLength = pEntity->HasState(state) ? pEntity->GetStepLength(state) : -1;
    // Scales the length by percent: 80 at scale 150 gives 120. The 64-bit product is narrowed only
    // after the division.
    return LuaPushInt(L, int32_t(nLength * nScale / 100));
}

int l_GetEntityStepVector(lua_State* L)
{
    static const char* const szLabel = "ORB::l_EntityStepVector";
    const int nTop = lua_gettop(L);
    // Any other argument count gets a zero vector without an error message, while arguments of the
    // wrong type are reported.
    if (nTop != 2 && nTop != 4)
        return LuaReturnPoint(L, Point(0, 0, 0));
    EntityNameArg entity;
    StateArg state;
    int32_t nAngle = 0, nStart = 0;
    if (LuaArgs args = ReadLuaArgsOpt<EntityNameArg, StateArg, int, int>(L, 2, entity, state, nAngle, nStart);
        args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    // The fourth argument is the start of the span, yet the span stays one whole cycle, so it
    // changes nothing; scripts pass it, so it is still read.
    return LuaReturnPoint(L, EntityStepVector(entity.m_p, state, nAngle, nStart));
}

// The numbers after the failure answer are argument counts and include the object: SetAnim's 3 and
// 6 stand for object, channel and state, plus three optional values. Change them together with the
// function's signature, and keep the null pair last.
const luaL_Reg g_ObjectAnimMethods[] = {
    LuaFnSilentCount<"SetState", SetState, LuaNeutral::Nil, 2, 4>,
    LuaFn<"GetState", GetState, ObjNeutral::MinusOne>,
    {"SetAnimMask", l_SetAnimMask},
    {"SetAnimMaskInverse", l_SetAnimMaskInverse},
    LuaFn<"HasAnimMask", HasAnimMask, LuaNeutral::Nil>,
    LuaFn<"SetStaticFrame", SetStaticFrame, LuaNeutral::Nil>,
    LuaFn<"TimeFromAnimStart", TimeFromAnimStart, ObjNeutral::MinusOne>,
    {"TimeToAnimEnd", l_TimeToAnimEnd},
    LuaBind<"TimeToPhase", TimeToPhase, "ORB::l_GetTimeToPhase", LuaNeutral::Zero>,
    LuaFn<"ChangeEntity", ChangeEntity, LuaNeutral::Nil>,
    LuaFn<"GetAnimSpeedModifier", GetAnimSpeedModifier, LuaNeutral::Zero>,
    LuaFn<"SetAnimSpeedModifier", SetAnimSpeedModifier, LuaNeutral::Nil>,
    LuaHand<"GetStepVector", l_GetStepVector>,
    LuaHand<"GetAnim", l_GetAnim>,
    LuaHand<"GetAnimFlags", l_GetAnimFlags>,
    LuaHand<"IsAnimLooping", l_IsAnimLooping>,
    LuaFnAtMost<"GetAnimWeight", GetAnimWeight, LuaNeutral::Zero, 2>,
    LuaFnAtMost<"GetAnimSpeed", GetAnimSpeed, LuaNeutral::Zero, 2>,
    LuaFnAtMost<"GetAnimStartTime", GetAnimStartTime, LuaNeutral::Zero, 2>,
    LuaFnAtMost<"GetAnimPhase", GetAnimPhase, LuaNeutral::Zero, 2>,
    LuaFnAtMost<"GetAnimDebug", GetAnimDebug, LuaNeutral::Zero, 2>,
    LuaFn<"HasAnim", HasAnim, ObjNeutral::MinusOne>,
    LuaFn<"FindAnimChannel", FindAnimChannel, ObjNeutral::MinusOne>,
    LuaFnSilentCount<"SetAnim", SetAnim, LuaNeutral::Nil, 3, 6>,
    LuaFnSilentCount<"SetAnimWeight", SetAnimWeight, LuaNeutral::Nil, 3, 4>,
    LuaFnSilentCount<"SetAnimSpeed", SetAnimSpeed, LuaNeutral::Nil, 3, 4>,
    LuaFnAtMost<"SetAnimStartTime", SetAnimStartTime, LuaNeutral::Nil, 3>,
    LuaFnAtMost<"SetAnimPhase", SetAnimPhase, LuaNeutral::Nil, 3>,
    LuaFn<"SetRandAnimPhase", SetRandAnimPhase, LuaNeutral::Nil>,
    LuaFn<"ClearAnim", ClearAnim, LuaNeutral::Nil>,
    LuaBindAtMost<"TimeToMoment", TimeToMoment, "ORB::l_GetTimeToMoment", LuaNeutral::False, 4>,
    LuaBindAtMost<"TypeOfMoment", TypeOfMoment, "ORB::l_GetTypeOfMoment", LuaNeutral::False, 3>,
    {nullptr, nullptr}};

const luaL_Reg g_ObjectAnimGlobals[] = {
    {"GetEntityStepVector", l_GetEntityStepVector},
    LuaFn<"IsEntityAnimLooping", IsEntityAnimLooping, ObjNeutral::MinusOne>,
    {nullptr, nullptr}};

// The failure answers follow the shape of each result, so list queries give an empty table and the
// static query gives true. Entries for GetAnimMoment and GetAnimMomentType also accept an object
// in place of the entity.
const luaL_Reg g_ObjectAnimEntityQueries[] = {
    LuaFn<"HasState", HasState, LuaNeutral::False>,
    LuaFn<"GetNumStates", GetNumStates, LuaNeutral::Zero>,
    LuaFn<"EnumValidStates", EnumValidStates, EmptyTable>,
    LuaFnAtMost<"GetAnimMoment", GetAnimMoment, LuaNeutral::False, 4>,
    LuaFn<"GetAnimMomentType", GetAnimMomentType, LuaNeutral::False>,
    LuaFnAtMost<"GetAnimMomentsCount", GetAnimMomentsCount, ObjNeutral::MinusOne, 3>,
    LuaHand<"IsStaticAnim", l_IsStaticAnim>,
    LuaFn<"GetStates", GetStates, EmptyTable>,
    LuaFn<"GetStateMoments", GetStateMoments, EmptyTable>,
    LuaHand<"GetAnimDuration", l_GetAnimDuration>,
    LuaHand<"GetStepLength", l_GetStepLength>,
    {nullptr, nullptr}};

}  // namespace ORB
