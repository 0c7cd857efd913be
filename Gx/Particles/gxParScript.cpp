// The particle loader's script readers, the dynamic parameter protocol, bins and the per-thread behaviour generator.
#include "Gx/Particles/gxParScript.h"

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "lua.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace GX::Particles {

namespace {

// Calls the global szFunction with the arguments pushArgs pushes and hands its one result to
// take (which answers whether it took it). The stack height is restored in every case.
template <class Push, class Take>
bool CallScript(const char* szFunction, Push pushArgs, Take take)
{
    // Without a script state each reader built on this answers false and leaves its output as it
    // was.
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return false;
    // The height is taken before anything is pushed, so the lua_settop below also drops the result
    // or whatever a failed call left behind.
    const int nTop = lua_gettop(L);
    ORB::LuaPrepareCall(nullptr, L, szFunction);
    // pushArgs must return exactly the number of values it pushed, as LuaCall is told that count.
    const int nArgs = pushArgs(L);
    // take runs only after a successful call and finds the single result at index -1. A script
    // error and a result of the wrong type therefore look the same to the caller: false.
    bool bOk = ORB::LuaCall(nArgs, L, szFunction, 1) == 0 && take(L);
    lua_settop(L, nTop);
    return bOk;
}

// The ORB getters return null on success, hence the comparison. The lambda holds a reference to
// the caller's variable, which is sound because CallScript runs it before returning; it must not
// be stored for later.
auto TakeInt(int32_t& nOut)
{
    return [&nOut](lua_State* L) { return ORB::LuaGetInt(-1, L, nOut) == nullptr; };
}
auto TakeFloat(float& fOut)
{
    return [&fOut](lua_State* L) { return ORB::LuaGetFloat(-1, L, fOut) == nullptr; };
}
auto TakeBool(bool& bOut)
{
    return [&bOut](lua_State* L) { return ORB::LuaGetBool(-1, L, bOut) == nullptr; };
}
// A string, or a number as its text.
auto TakeName(TAV::StrID& idOut)
{
    return [&idOut](lua_State* L) {
        // lua_isstring also accepts numbers, and lua_tostring then turns the stack slot into text
        // in place, which does no harm to a result about to be dropped. Nil and tables are
        // refused. The id is made while the string is still on the stack, before CallScript
        // removes it.
        if (!lua_isstring(L, -1))
            return false;
        idOut = TAV::StrID(lua_tostring(L, -1));
        return true;
    };
}

auto Args(TAV::StrID system)
{
    return [system](lua_State* L) {
        lua_pushstring(L, system.c_str());
        return 1;
    };
}
auto Args(TAV::StrID system, const char* szKey)
{
    return [system, szKey](lua_State* L) {
        lua_pushstring(L, system.c_str());
        lua_pushstring(L, szKey);
        return 2;
    };
}
// The argument order, system, behaviour, parameter, is what the script functions receive, so it
// has to change on both sides together.
auto Args(TAV::StrID system, int32_t nBehavior, const char* szParam)
{
    return [system, nBehavior, szParam](lua_State* L) {
        lua_pushstring(L, system.c_str());
        lua_pushinteger(L, nBehavior);
        lua_pushstring(L, szParam);
        return 3;
    };
}

constexpr const char* kReadValue = "ParticleSystemReadValue";
constexpr const char* kReadTopLevel = "ParticleSystemReadTopLevelParam";

TAV::Vec3f ScaledPoint(const TAV::Point& pt)
{
    // Script points are in hundredths, and a point without z lies at height 0: (250, -50) becomes
    // (2.5, -0.5, 0).
    const int32_t z = pt.HasZ() ? pt.z : 0;
    return {float(pt.x) * 0.01f, float(pt.y) * 0.01f, float(z) * 0.01f};
}

// Steps 1 and 2 of the dynamic protocol; nIndexOut -1 for a static parameter. nWords is the
// number of consecutive words the parameter takes.
bool ReadDynamicIndex(TAV::StrID system, int32_t nBehavior, const char* szParam, int32_t& nIndexOut,
                      int32_t nWords = 1)
{
    // First the script is asked whether the parameter is dynamic; only then is its value read as
    // an index. A static parameter skips that read and keeps -1, which tells the caller to read
    // the value itself.
    bool bDynamic = false;
    if (!ScriptIsParamDynamic(system, nBehavior, szParam, bDynamic))
        return false;
    int32_t nIndex = -1;
    if (bDynamic && !ScriptReadInt(system, nBehavior, szParam, nIndex))
        return false;
    // Word 0 is not addressed by an index, so index 4 with three words takes words 5, 6 and 7, and
    // nLast is 4 + 3 = 7. That must stay below kDynamicWords. The 64-bit sum keeps a huge index
    // from wrapping round into range.
    const int64_t nLast = int64_t(nIndex) + nWords;  // the last word taken, 1 + index + words - 1
    if (nIndex != -1 && (nIndex < 0 || nLast >= int64_t(kDynamicWords))) {
        ReportBadDefinition("particle system '%s': behaviour %d: dynamic index %d of '%s' lies outside the object's "
                            "values",
                            system.c_str(), int(nBehavior), int(nIndex), szParam);
        return false;
    }
    nIndexOut = nIndex;
    return true;
}

// The word of dynamic index k plus nOffset, or null when it lies outside values.
const int32_t* DynamicWord(int32_t k, int32_t nOffset, DynamicValues values)
{
    // Static parameters carry index -1 and stop here, which makes ApplyDynamic leave them alone.
    // Index 2 with offset 0 is values[3]. The size is tested again, although the loader checked
    // the index, because the span handed in may be shorter.
    if (k < 0)
        return nullptr;
    const int64_t nWord = int64_t(1) + k + nOffset;
    return nWord < int64_t(values.size()) ? &values[size_t(nWord)] : nullptr;
}

}  // namespace

void ReportBadDefinition(const char* szFormat, ...)
{
    // Longer messages are cut to 511 characters by vsnprintf, which also ends them with a zero.
    // Without a script state the report is dropped.
    char szMessage[512];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szMessage, sizeof(szMessage), szFormat, args);
    va_end(args);
    if (ORB::g_pLuaState)
        ORB::LuaReportError(1, ORB::g_pLuaState, szMessage);
}

bool ScriptGetCount(int32_t& nOut)
{
    return CallScript("ParticleSystemGetCount", [](lua_State*) { return 0; }, TakeInt(nOut));
}

bool ScriptGetName(int32_t nIndex, TAV::StrID& idOut)
{
    // The index goes to the script unchanged, so its base is whatever the script function counts
    // from.
    auto push = [nIndex](lua_State* L) {
        lua_pushinteger(L, nIndex);
        return 1;
    };
    return CallScript("ParticleSystemGetName", push, TakeName(idOut));
}

bool ScriptGetNumBehaviors(TAV::StrID system, int32_t& nOut)
{
    return CallScript("ParticleSystemGetNumBehaviors", Args(system), TakeInt(nOut));
}

bool ScriptReadTopLevelInt(TAV::StrID system, const char* szKey, int32_t& nOut)
{
    return CallScript(kReadTopLevel, Args(system, szKey), TakeInt(nOut));
}

bool ScriptReadTopLevelFloat(TAV::StrID system, const char* szKey, float& fOut)
{
    return CallScript(kReadTopLevel, Args(system, szKey), TakeFloat(fOut));
}

bool ScriptReadTopLevelBool(TAV::StrID system, const char* szKey, bool& bOut)
{
    return CallScript(kReadTopLevel, Args(system, szKey), TakeBool(bOut));
}

bool ScriptReadValue(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::StrID& idOut)
{
    return CallScript(kReadValue, Args(system, nBehavior, szParam), TakeName(idOut));
}

bool ScriptReadName(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::StrID& idOut)
{
    return ScriptReadValue(system, nBehavior, szParam, idOut);
}

bool ScriptReadInt(TAV::StrID system, int32_t nBehavior, const char* szParam, int32_t& nOut)
{
    return CallScript(kReadValue, Args(system, nBehavior, szParam), TakeInt(nOut));
}

bool ScriptReadUInt(TAV::StrID system, int32_t nBehavior, const char* szParam, uint32_t& uOut)
{
    // The same steps as ScriptReadInt, but with the unsigned getter.
    auto take = [&uOut](lua_State* L) { return ORB::LuaGetUInt(-1, L, uOut) == nullptr; };
    return CallScript(kReadValue, Args(system, nBehavior, szParam), take);
}

bool ScriptReadFloat(TAV::StrID system, int32_t nBehavior, const char* szParam, float& fOut)
{
    return CallScript(kReadValue, Args(system, nBehavior, szParam), TakeFloat(fOut));
}

bool ScriptReadBool(TAV::StrID system, int32_t nBehavior, const char* szParam, bool& bOut)
{
    return CallScript(kReadValue, Args(system, nBehavior, szParam), TakeBool(bOut));
}

bool ScriptReadPoint(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::Point& ptOut)
{
    auto take = [&ptOut](lua_State* L) { return ORB::LuaGetPointValue(-1, L, ptOut) == nullptr; };
    return CallScript(kReadValue, Args(system, nBehavior, szParam), take);
}

bool ScriptReadSubInt(TAV::StrID system, int32_t nBehavior, const char* szParam, const char* szSubKey, int32_t& nOut)
{
    // The same script function as the other value readers, told apart by a fourth argument that
    // names the entry inside the parameter.
    auto push = [&](lua_State* L) {
        lua_pushstring(L, system.c_str());
        lua_pushinteger(L, nBehavior);
        lua_pushstring(L, szParam);
        lua_pushstring(L, szSubKey);
        return 4;
    };
    return CallScript(kReadValue, push, TakeInt(nOut));
}

bool ScriptIsParamDynamic(TAV::StrID system, int32_t nBehavior, const char* szParam, bool& bOut)
{
    return CallScript("ParticleSystemIsParamDynamic", Args(system, nBehavior, szParam), TakeBool(bOut));
}

bool ReadDynamicInt(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicInt& param)
{
    int32_t nIndex = -1;
    if (!ReadDynamicIndex(system, nBehavior, szParam, nIndex))
        return false;
    // A static value is read now; a dynamic one leaves m_value alone until ApplyDynamic fills it
    // from an object's values. The index is stored last, so after a failed read the parameter
    // keeps its former index. The other ReadDynamic functions follow the same pattern.
    if (nIndex == -1 && !ScriptReadInt(system, nBehavior, szParam, param.m_value))
        return false;
    param.m_index = nIndex;
    return true;
}

bool ReadDynamicUInt(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicUInt& param)
{
    int32_t nIndex = -1;
    if (!ReadDynamicIndex(system, nBehavior, szParam, nIndex))
        return false;
    if (nIndex == -1 && !ScriptReadUInt(system, nBehavior, szParam, param.m_value))
        return false;
    param.m_index = nIndex;
    return true;
}

bool ReadDynamicFloat(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicFloat& param)
{
    int32_t nIndex = -1;
    if (!ReadDynamicIndex(system, nBehavior, szParam, nIndex))
        return false;
    if (nIndex == -1) {
        int32_t nValue = 0;
        if (!ScriptReadInt(system, nBehavior, szParam, nValue))
            return false;
        // The script holds whole numbers, and m_divisor must already be set on the parameter: 250
        // with a divisor of 100 is 2.5. ApplyDynamic divides by the same field, so static and
        // dynamic values share one scale.
        param.m_value = float(nValue) / param.m_divisor;
    }
    param.m_index = nIndex;
    return true;
}

bool ReadDynamicPoint(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicPoint& param)
{
    int32_t nIndex = -1;
    // Three consecutive words, x, y and z, are reserved, so the range check covers the last of
    // them and not just the first.
    if (!ReadDynamicIndex(system, nBehavior, szParam, nIndex, 3))
        return false;
    if (nIndex == -1 && !ReadPointScaled(system, nBehavior, szParam, param.m_value))
        return false;
    param.m_index = nIndex;
    return true;
}

bool ReadPointScaled(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::Vec3f& vOut)
{
    TAV::Point pt;
    if (!ScriptReadPoint(system, nBehavior, szParam, pt))
        return false;
    // vOut is written only after a successful read, so a default set by the caller survives a
    // failure. ReadIntScaled and ReadSubIntScaled keep the same rule.
    vOut = ScaledPoint(pt);
    return true;
}

bool ReadIntScaled(TAV::StrID system, int32_t nBehavior, const char* szParam, float fDivisor, float& fOut)
{
    int32_t nValue = 0;
    if (!ScriptReadInt(system, nBehavior, szParam, nValue))
        return false;
    // fDivisor must not be zero; nothing here checks it.
    fOut = float(nValue) / fDivisor;
    return true;
}

bool ReadSubIntScaled(TAV::StrID system, int32_t nBehavior, const char* szParam, const char* szSubKey, float fDivisor,
                      float& fOut)
{
    int32_t nValue = 0;
    if (!ScriptReadSubInt(system, nBehavior, szParam, szSubKey, nValue))
        return false;
    fOut = float(nValue) / fDivisor;
    return true;
}

bool ReadFlag(TAV::StrID system, int32_t nBehavior, const char* szParam, uint32_t uFlag, uint32_t& uOut)
{
    bool b = false;
    if (!ScriptReadBool(system, nBehavior, szParam, b))
        return false;
    // This assigns and does not merge: a false value writes 0 over whatever uOut held. To gather
    // several flags, read each into its own variable and combine them afterwards.
    uOut = b ? uFlag : 0;
    return true;
}

uint32_t BinsOfText(const char* sz)
{
    uint32_t uBins = 0;
    // 'A' is bit 0, 'B' bit 1 and so on, so "AC" gives 1 + 4 = 5. The mask keeps the shift within
    // 0..31, and lower case falls on the same bits, as 'a' lies 32 above 'A'. Repeated letters
    // change nothing, order does not matter, and null or empty text gives 0. Other characters are
    // not skipped but wrap onto a bit too: a space sets bit 31.
    for (; sz && *sz; ++sz)
        uBins |= 1u << ((uint32_t(uint8_t(*sz)) - uint32_t('A')) & 31u);
    return uBins;
}

uint32_t ReadBins(TAV::StrID system, int32_t nBehavior, const char* szParam)
{
    TAV::StrID text;
    // A failed read gives 0, the same as empty text, so the caller cannot tell the two apart.
    return ScriptReadValue(system, nBehavior, szParam, text) ? BinsOfText(text.c_str()) : 0;
}

void ApplyDynamic(DynamicInt& param, DynamicValues values)
{
    if (const int32_t* p = DynamicWord(param.m_index, 0, values))
        param.m_value = *p;
}

void ApplyDynamic(DynamicUInt& param, DynamicValues values)
{
    // The word's bits are kept: -1 becomes 0xFFFFFFFF.
    if (const int32_t* p = DynamicWord(param.m_index, 0, values))
        param.m_value = uint32_t(*p);
}

void ApplyDynamic(DynamicFloat& param, DynamicValues values)
{
    if (const int32_t* p = DynamicWord(param.m_index, 0, values))
        param.m_value = float(*p) / param.m_divisor;
}

void ApplyDynamic(DynamicPoint& param, DynamicValues values)
{
    // The last of the three words is tested first. If it lies inside the values, so do the two
    // before it, and p[0] to p[2] can be read below. A span that ends midway leaves the whole
    // point unchanged rather than half updated. Index 0 needs at least four values: word 0 and the
    // three of the point.
    if (!DynamicWord(param.m_index, 2, values))
        return;
    const int32_t* p = DynamicWord(param.m_index, 0, values);
    param.m_value = {float(p[0]) * 0.01f, float(p[1]) * 0.01f, float(p[2]) * 0.01f};
}

namespace {

// Guards the draw from the shared TAV::g_pRandom when several threads create their generators at
// the same time.
std::mutex s_seedLock;

std::unique_ptr<TAV::RandomGenMercenneTwister>& ThreadGenerator()
{
    // Each thread owns its generator, which is destroyed when the thread ends. Drawing numbers
    // therefore needs no lock.
    thread_local std::unique_ptr<TAV::RandomGenMercenneTwister> s_pGenerator;
    return s_pGenerator;
}

}  // namespace

TAV::IRandomGenerator& Random()
{
    auto& pGenerator = ThreadGenerator();
    // The first use on a thread creates the generator, seeded with one draw from the shared one.
    // Without a shared generator the seed is 0, so threads that start in that state begin from the
    // same seed. The reference returned belongs to the calling thread and must not be handed to
    // another.
    if (!pGenerator) {
        int32_t nSeed = 0;
        {
            std::lock_guard<std::mutex> lock(s_seedLock);
            if (TAV::g_pRandom)
                nSeed = TAV::g_pRandom->Random();
        }
        pGenerator.reset(TAV::CreateRandomGenerator(nSeed));
    }
    return *pGenerator;
}

void SeedRandom(int32_t nSeed)
{
    // Reseeds the calling thread's generator and no other. On a thread that has none yet, Random
    // first creates one, which also takes a draw from the shared generator.
    Random().Seed(nSeed);
}

float RandomFraction()
{
    // The result moves in steps of 1 / 1048576. Integers up to 2^20 and that power-of-two factor
    // are exact in a float, so no rounding occurs: a draw of 524288 gives exactly 0.5.
    return float(Random().Random(0, 1 << 20)) * (1.0f / float(1 << 20));
}

}  // namespace GX::Particles
