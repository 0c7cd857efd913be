// The post-processing chain: descriptions from the scripts, the rebuild into registers and stages with their targets, the two-phase drawing, the predicates and the script functions.
#include "Gx/Post/gxPostProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Post/gxColorLUT.h"
#include "Gx/Post/gxPostShaderData.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crCaseFold.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

// Turns script descriptions into a chain of full-screen shader stages that read and write numbered
// registers, and draws it in two phases. Descriptions arrive under g_PostProcessLock with a
// changed flag; PrepareFrame, through EnsureBuilt, sees the flag, a first run or a new main target
// size and calls Rebuild, which makes the registers, their targets and the stages. Render then
// draws the stages before m_nSolid in phase 0 and the rest in phase 1, skipping those whose
// predicates are off. The state lives in the one ChainState that S() returns, and stages refer to
// registers by index, so the two lists must be built together.
ORB::LuaInt g_nEnableRain("gx.EnableRain", nullptr, 0, false);
// PhaseStages reads this on each call, so switching phases on or off takes effect without a
// rebuild.
ORB::LuaInt g_nPostProcPhases("gx.PostProcPhases", nullptr, 1, false);
ORB::LuaInt g_nEnablePostProcBloom("gx.EnablePostProcBloom", nullptr, 1, false);

// Works once: Rebuild acts as if the scene target could not be made, then sets this back to 0.
static ORB::LuaInt g_nTestPostProcAllocationFailure("gx.TestPostProcAllocationFailure", nullptr, 0, false);
// For this switch and those below, the code here looks at the change flag and not at the value:
// CheckRebuildVariables collects the flags and calls the script. A new switch has to be added to
// its list as well.
static ORB::LuaInt g_nEnablePostProcAA("gx.EnablePostProcAA", nullptr, 1, false);
static ORB::LuaInt g_nEnablePostProcSunBeams("gx.EnablePostProcSunBeams", nullptr, 0, false);
static ORB::LuaInt g_nEnablePostProcDOF("gx.EnablePostProcDOF", nullptr, 0, false);
static ORB::LuaInt g_nEnablePostProcLUT("gx.EnablePostProcLUT", nullptr, 0, false);
static ORB::LuaInt g_nEnablePostProcDecolorization("gx.EnablePostProcDecolorization", nullptr, 0, false);
static ORB::LuaInt g_nEnablePostProcDistanceBlur("gx.EnablePostProcDistanceBlur", nullptr, 0, false);
static ORB::LuaInt g_nEnablePostProcRadialBlur("gx.EnablePostProcRadialBlur", nullptr, 0, false);

namespace {

constexpr int32_t kMaxTargetSide = 16384;

// The last entry, with the empty name, is the default: Rebuild overwrites its code with the main
// target's format, and FindFormat falls back to it. It must stay last, since both address it as
// kFormatCount - 1.
PostProcFormat g_aFormats[PostProcess::kFormatCount] = {
    {"argb4", kFormatA4R4G4B4}, {"rgb565", kFormatB5G6R5}, {"argb8", kFormatBGRA8},
    {"r32f", kFormatR32F},      {"abgr32f", kFormatRGBA32F}, {"r16f", kFormatR16F},
    {"abgr16f", kFormatRGBA16F}, {"abgr16", kFormatRGBA16}, {"r8", kFormatBGRA8},
    {"", kFormatBGRA8},
};

struct Predicate {
    // Zero or less means no limit.
    int32_t m_nMaxFps = 0;
    // Milliseconds on the clock passed to EvaluatePredicates. The limiter measures the elapsed
    // time from here, so it is the start of the current interval rather than its end.
    int32_t m_nNextDue = 0;
};

struct ChainState {
    std::vector<PostProcRegisterDesc> m_RegisterDescs;
    std::vector<PostProcStageDesc> m_StageDescs;
    // Set with new descriptions, cleared by EnsureBuilt after the rebuild.
    bool m_bChanged = false;
    // One-shot request: the next Render that has stages to draw fills the register targets with
    // black.
    bool m_bClearRegisters = false;
    std::vector<PostProcRegister> m_Registers;
    std::vector<PostProcStage> m_Stages;
    // Rebuild adds one name per register in the same order, so an index found here is also an
    // index into m_Registers.
    std::vector<std::string> m_Names;
    // Targets of the previous build that no register holds now. AcquireTarget takes from here
    // before it creates one; ReleaseTargets frees what is left.
    std::vector<int32_t> m_Spares;
    // Index of the first stage that belongs to the second phase.
    int32_t m_nSolid = 0;
    int32_t m_nLastWidth = 0, m_nLastHeight = 0;
    bool m_bBuiltOnce = false;
    // A texture manager id, not a device handle; GatherFrameInputs asks for the handle.
    int32_t m_nNoiseTexture = -1;
    int32_t m_hHsaoTarget = -1;
    // Predicates.
    std::vector<std::string> m_PredicateNames;
    // Parallel to m_PredicateNames. The index is also the predicate's bit in m_uEnabled, m_uActive
    // and a stage's m_uPredicates.
    std::vector<Predicate> m_Predicates;
    uint32_t m_uEnabled = 0;
    uint32_t m_uEvaluatedFrame = 0;
    bool m_bEvaluated = false;
    // Result of the last evaluation: the enabled bits without those held back by their frame rate
    // limit.
    uint32_t m_uActive = 0;
};

ChainState& S()
{
    static ChainState s;
    return s;
}

RenderDevice* Dev()
{
    return g_pRenderDevice;
}

// ---- Reading the scripts' tables ----

void ReadText(lua_State* L, const char* szKey, std::string& out)
{
    // Expects the description table on top of the stack and leaves the stack as it was. Numbers
    // are accepted as text; lua_tolstring converts the pushed copy, so the script's table keeps
    // its number. The text is copied before the pop because the pointer is only good while the
    // value is on the stack.
    lua_getfield(L, -1, szKey);
    const int t = lua_type(L, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        size_t uLen = 0;
        const char* sz = lua_tolstring(L, -1, &uLen);
        out.assign(sz, uLen);
    } else {
        out.clear();
    }
    lua_pop(L, 1);
}

// Missing or non-numeric fields read as 0. lua_isnumber also accepts numeric strings, so "128"
// gives 128, and fractions are cut: 2.9 gives 2.
int32_t ReadInt(lua_State* L, const char* szKey)
{
    lua_getfield(L, -1, szKey);
    double d = 0.0;
    if (lua_isnumber(L, -1))
        d = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // A value outside the 32-bit range (or NaN) is no size anyone meant: 0.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return 0;
    return int32_t(d);
}

void ReadRegister(lua_State* L, PostProcRegisterDesc& d)
{
    ReadText(L, "name", d.m_sName);
    ReadText(L, "id", d.m_sId);
    ReadText(L, "format", d.m_sFormat);
    ReadText(L, "texture", d.m_sTexture);
    // Read as text so that a missing multiplier can be told from a zero one: Rebuild makes a
    // texture register of the first and a 1 x 1 target of the second.
    ReadText(L, "size_mul", d.m_sSizeMul);
    d.m_nSize = ReadInt(L, "size");
    d.m_nSizeDiv = ReadInt(L, "size_div");
    d.m_nSecondRT = ReadInt(L, "second_rt");
    d.m_nMips = ReadInt(L, "mips");
}

void ReadStage(lua_State* L, PostProcStageDesc& d)
{
    ReadText(L, "shader", d.m_sShader);
    ReadText(L, "phase_marker", d.m_sPhaseMarker);
    ReadText(L, "predicates", d.m_sPredicates);
    ReadText(L, "output", d.m_sOutput);
    ReadText(L, "output2", d.m_sOutput2);
    ReadText(L, "name", d.m_sName);
    ReadText(L, "resolve", d.m_sResolve);
    ReadText(L, "pass", d.m_sPass);
    // The list is appended to below, so a reused description must start empty.
    d.m_Inputs.clear();
    lua_getfield(L, -1, "inputs");
    if (lua_istable(L, -1)) {
        const int n = int(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            const int t = lua_type(L, -1);
            // Entries of other types are dropped and the following ones move up: {"a", false, "b"}
            // puts "b" in the second slot.
            if (t == LUA_TSTRING || t == LUA_TNUMBER) {
                size_t uLen = 0;
                const char* sz = lua_tolstring(L, -1, &uLen);
                d.m_Inputs.emplace_back(sz, uLen);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// ---- Rebuild helpers ----

double ParseSizeMul(const std::string& s)
{
    if (s.empty())
        return 0.0;
    // Reads the leading number and ignores what follows, so "0.5x" gives 0.5; text without a
    // number gives 0.
    return std::strtod(s.c_str(), nullptr);
}

// The comparison is negated so that NaN also gives 1, and the upper limit is tested before the
// conversion, which would be undefined for a value too large for int32_t. 0.4 gives 1 and 20000
// gives 16384.
int32_t ClampSide(double d)
{
    if (!(d >= 1.0))
        return 1;
    return d >= double(kMaxTargetSide) ? kMaxTargetSide : int32_t(d);
}

// Whether a side the description asks for lies outside 1..16384 (or is no number).
bool SizeOutOfRange(int32_t nSize, int32_t nSizeDiv, double dSizeMul, int32_t W, int32_t H)
{
    // Follows the same precedence and rounding as ComputeTargetSize but without the clamp; the two
    // must be changed together, or the report will not match the targets made.
    double w = 0.0, h = 0.0;
    if (nSize != 0)
        w = h = double(nSize);
    else if (nSizeDiv != 0)
        w = std::ceil(double(W) / double(nSizeDiv)), h = std::ceil(double(H) / double(nSizeDiv));
    else
        w = std::ceil(double(W) * dSizeMul), h = std::ceil(double(H) * dSizeMul);
    const auto bad = [](double d) { return !(d >= 1.0 && d <= double(kMaxTargetSide)); };
    return bad(w) || bad(h);
}

void FillBlack(RenderDevice& dev)
{
    for (const PostProcRegister& r : S().m_Registers)
        if (r.m_hTarget >= 0)
            dev.FillTexture(r.m_hTarget, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The device texture an input of this register binds; -1 when its source does not exist.
int32_t InputTexture(const PostProcRegister& r, int32_t hMainTarget, int32_t hMainDepth, int32_t& hSizeTarget,
                     int32_t& nTextureId)
{
    // hSizeTarget tells the caller which render target's size describes the input, nTextureId
    // which managed texture. Kinds that set neither, such as the look-up volume, have no size to
    // report.
    hSizeTarget = -1;
    nTextureId = -1;
    switch (r.m_nKind) {
    case kPpTarget:
    case kPpMipTarget:
        // A target register without a target of its own reads the main target instead.
        hSizeTarget = r.m_hTarget >= 0 ? r.m_hTarget : hMainTarget;
        return hSizeTarget;
    case kPpTexture:
        nTextureId = r.m_nTexture;
        return g_pTextureManager ? g_pTextureManager->GetDeviceTexture(r.m_nTexture) : -1;
    case kPpDepth: hSizeTarget = hMainDepth; return hMainDepth;
    case kPpGBufferNormal: hSizeTarget = GetDeferredTargets().m_hGBufferNormal; return hSizeTarget;
    case kPpGBufferDiffuse: hSizeTarget = GetDeferredTargets().m_hGBufferDiffuse; return hSizeTarget;
    case kPpColorLUT: return GetColorLUTVolume();
    case kPpSinCosNoise: return CreateRotationNoiseTexture();
    case kPpFogOfWar: return g_pEngine ? g_pEngine->m_FogOfWar.m_hTexture : -1;
    case kPpEnvMap: return GetEnvironmentMap();
    default: return -1;
    }
}

}  // namespace

namespace PostProcess {

const PostProcFormat* GetFormatTable()
{
    return g_aFormats;
}

// Case is ignored, and the lengths include the terminator. The result is not null: "ARGB8" finds
// the argb8 entry, while an empty, null or unknown name gives the last entry, which carries the
// main target's format.
const PostProcFormat* FindFormat(const char* szName)
{
    if (szName && *szName)
        for (int32_t i = 0; i < kFormatCount - 1; ++i)
            if (TAV::EqualNoCaseAscii(szName, strlen(szName) + 1, g_aFormats[i].m_szName,
                                      strlen(g_aFormats[i].m_szName) + 1))
                return &g_aFormats[i];
    return &g_aFormats[kFormatCount - 1];
}

// Hands out the live list, not a copy. Rebuild reads it under g_PostProcessLock, so a writer needs
// the same lock and must set DescriptionsChanged for the edit to be built.
std::vector<PostProcRegisterDesc>& RegisterDescs()
{
    return S().m_RegisterDescs;
}

std::vector<PostProcStageDesc>& StageDescs()
{
    return S().m_StageDescs;
}

bool& DescriptionsChanged()
{
    return S().m_bChanged;
}

// Both lists and the flag change under one lock, so a rebuild cannot combine new registers with
// old stages. Nothing is built here; that waits for the next EnsureBuilt.
void SetDescriptions(std::vector<PostProcRegisterDesc> registers, std::vector<PostProcStageDesc> stages)
{
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    S().m_RegisterDescs = std::move(registers);
    S().m_StageDescs = std::move(stages);
    S().m_bChanged = true;
}

// The reference shows the live list, whose elements Rebuild destroys; do not keep an element or
// index across a rebuild.
const std::vector<PostProcRegister>& Registers()
{
    return S().m_Registers;
}

const std::vector<PostProcStage>& Stages()
{
    return S().m_Stages;
}

int32_t SolidIndex()
{
    return S().m_nSolid;
}

const std::vector<int32_t>& SpareTargets()
{
    return S().m_Spares;
}

void RequestClearRegisters()
{
    S().m_bClearRegisters = true;
}

int32_t GetHsaoTarget()
{
    return S().m_hHsaoTarget;
}

// Forgets target handles without releasing them and, unlike Shutdown, also drops descriptions and
// predicates. The noise texture id is carried over because Init, not Rebuild, fetches it.
void ResetForTests()
{
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    ChainState& s = S();
    const int32_t nNoise = s.m_nNoiseTexture;
    s = ChainState();
    s.m_nNoiseTexture = nNoise;
}

// ---- Lifetime ----

void Init()
{
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    ChainState& s = S();
    if (g_pTextureManager) {
        s.m_nNoiseTexture = g_pTextureManager->GetTexture("Textures/Misc/noise_norm.tga", 0);
        // The handle is not needed yet, so the result is dropped; GatherFrameInputs asks again
        // when drawing.
        if (s.m_nNoiseTexture >= 0)
            g_pTextureManager->GetDeviceTexture(s.m_nNoiseTexture);
    }
    s.m_Stages.clear();
    s.m_Registers.clear();
}

void Shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    for (PostProcStage& st : S().m_Stages)
        st.m_pShader = nullptr;
    // Must come before the registers are cleared, since it finds the handles to release by walking
    // them.
    ReleaseTargets();
    S().m_Stages.clear();
    S().m_Registers.clear();
    // Makes the next EnsureBuilt rebuild even if neither the size nor the descriptions changed;
    // the descriptions and predicates outlive a shutdown.
    S().m_bBuiltOnce = false;
    S().m_hHsaoTarget = -1;
}

void ReleaseTargets()
{
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    ChainState& s = S();
    RenderDevice* pDev = Dev();
    // Starts at 1 because register 0 is the screen, which borrows the engine's main target and
    // does not own it.
    for (size_t i = 1; i < s.m_Registers.size(); ++i) {
        PostProcRegister& r = s.m_Registers[i];
        if (r.m_hTarget >= 0 && pDev)
            pDev->ReleaseResource(r.m_hTarget);
        // -1 is the mark AllocateTargets looks for, so the same registers can be given targets
        // again without a rebuild.
        r.m_hTarget = -1;
    }
    if (pDev)
        for (int32_t h : s.m_Spares)
            pDev->ReleaseResource(h);
    s.m_Spares.clear();
}

// ---- Building ----

void ComputeTargetSize(int32_t nSize, int32_t nSizeDiv, double dSizeMul, int32_t W, int32_t H, int32_t& w, int32_t& h)
{
    // An explicit size wins over the divisor and the divisor over the multiplier. For a 1920 x
    // 1080 main target, size 256 gives 256 x 256, size_div 7 gives 275 x 155 (from 274.3 and
    // 154.3), and a multiplier of 0.5 gives 960 x 540.
    if (nSize != 0) {
        w = h = ClampSide(double(nSize));
    } else if (nSizeDiv != 0) {
        // Rounded up, as (W + d - 1) / d for a positive divisor; a negative one gives 1.
        w = ClampSide(std::ceil(double(W) / double(nSizeDiv)));
        h = ClampSide(std::ceil(double(H) / double(nSizeDiv)));
    } else {
        w = ClampSide(std::ceil(double(W) * dSizeMul));
        h = ClampSide(std::ceil(double(H) * dSizeMul));
    }
}

// Takes a spare whose width, height and format code match, else creates a target. The handle then
// belongs to the caller, who must store it in a register or the spare list for ReleaseTargets to
// find it. Gives -1 without a device or a format.
int32_t AcquireTarget(int32_t nWidth, int32_t nHeight, const PostProcFormat* pFormat, bool bMips, bool bSecond,
                      TAV::StrID name)
{
    RenderDevice* pDev = Dev();
    if (!pDev || !pFormat)
        return -1;
    std::vector<int32_t>& spares = S().m_Spares;
    for (size_t i = spares.size(); i-- > 0;) {
        RenderTargetDesc d;
        pDev->GetRenderTargetDesc(spares[i], &d);
        if (d.m_nWidth == nWidth && d.m_nHeight == nHeight && d.m_nFormat == pFormat->m_nCode) {
            const int32_t h = spares[i];
            // The last spare fills the gap; the order of the list carries no meaning.
            spares[i] = spares.back();
            spares.pop_back();
            return h;
        }
    }
    RenderTargetDesc d;
    d.m_Name = name;
    d.m_nWidth = nWidth;
    d.m_nHeight = nHeight;
    d.m_nFlags = bMips ? 6 : 2;
    d.m_nMultisample = 0;
    d.m_nFormat = pFormat->m_nCode;
    d.m_nLink = bSecond ? 630 : 1260;
    d.m_nUser = 0;
    return pDev->CreateRenderTarget(&d);
}

void AllocateTargets()
{
    // Gives a target to each target register whose handle is -1 and leaves the others alone, so it
    // serves both a fresh build and registers emptied by ReleaseTargets. Sizes follow the main
    // target's present size.
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    RenderDevice* pDev = Dev();
    if (!pDev || !g_pEngine)
        return;
    int32_t W = 0, H = 0;
    pDev->GetRenderTargetSize(g_pEngine->m_hMainTarget, &W, &H);
    std::vector<PostProcRegister>& regs = S().m_Registers;
    for (size_t i = 1; i < regs.size(); ++i) {
        PostProcRegister& r = regs[i];
        if ((r.m_nKind != kPpTarget && r.m_nKind != kPpMipTarget) || r.m_hTarget != -1)
            continue;
        int32_t w = 1, h = 1;
        ComputeTargetSize(r.m_nSize, r.m_nSizeDiv, double(r.m_fSizeMul), W, H, w, h);
        r.m_hTarget = AcquireTarget(w, h, r.m_pFormat, r.m_nKind == kPpMipTarget, r.m_bSecond != 0, r.m_idTargetName);
        // A reused spare still carries the name Rebuild gave it when it was put aside, so the name
        // is set here in either case.
        if (r.m_hTarget != -1)
            pDev->SetRenderTargetName(r.m_hTarget, r.m_idTargetName.c_str());
    }
}

// Two negative results differ: -2 is an explicit "#none", -1 an unknown or null name. Drawing
// skips both, but Rebuild adds an automatic scene copy only where the resolve is -1. Apart from
// "#none", case matters, and the first match wins, so a script register cannot replace a
// predefined one of the same name.
int32_t FindRegister(const char* szName)
{
    if (!szName)
        return -1;
    if (TAV::EqualNoCaseAscii(szName, strlen(szName) + 1, "#none", 6))
        return -2;
    const std::vector<std::string>& names = S().m_Names;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == szName)
            return int32_t(i);
    return -1;
}

// Searches by the description's id, not by its name. -1 means either that no register has the id
// or that the one found has no target.
int32_t FindRegisterTarget(TAV::StrID id)
{
    for (const PostProcRegister& r : S().m_Registers)
        if (r.m_idId == id)
            return r.m_hTarget;
    return -1;
}

// Builds registers and stages anew from the descriptions, in a fixed order: old targets become
// spares before the registers go, and the registers are complete before stages look them up by
// name. It returns early when the scene target cannot be had; the stage list is then empty and
// Render draws nothing.
void Rebuild()
{
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    RenderDevice* pDev = Dev();
    if (!pDev || !g_pEngine)
        return;
    ChainState& s = S();
    const int32_t hMain = g_pEngine->m_hMainTarget;
    // 1.
    int32_t W = 0, H = 0;
    pDev->GetRenderTargetSize(hMain, &W, &H);
    PostProcFormat& def = g_aFormats[kFormatCount - 1];
    // Registers that name no format, or an unknown one, thereby follow the main target's format.
    def.m_nCode = pDev->GetRenderTargetFormat(hMain);
    // 2.
    const TAV::StrID idHeightfield("heightfield");
    // Remembered before the registers are cleared, so that step 6 can release the old texture once
    // the new one is known.
    int32_t nOldHeightfield = -1;
    for (const PostProcRegister& r : s.m_Registers)
        if (r.m_idId == idHeightfield) {
            nOldHeightfield = r.m_nTexture;
            break;
        }
    // 3. Targets are kept for reuse.
    for (size_t i = 1; i < s.m_Registers.size(); ++i)
        if (s.m_Registers[i].m_hTarget >= 0) {
            pDev->SetRenderTargetName(s.m_Registers[i].m_hTarget, "pp_postproc");
            s.m_Spares.push_back(s.m_Registers[i].m_hTarget);
        }
    // 4.
    s.m_Registers.clear();
    s.m_Stages.clear();
    s.m_nSolid = 0;
    s.m_Names.clear();
    // 5.
    static const char* const kPredefined[kPpPredefinedRegisters] = {
        "#screen", "#scene", "#depth", "#GBufferNormal", "#GBufferDiffuse", "#lut", "#fogofwar", "#EnvMap"};
    static const int32_t kKinds[kPpPredefinedRegisters] = {kPpTarget,         kPpTarget,   kPpDepth,    kPpGBufferNormal,
                                                           kPpGBufferDiffuse, kPpColorLUT, kPpFogOfWar, kPpEnvMap};
    for (int32_t i = 0; i < kPpPredefinedRegisters; ++i) {
        PostProcRegister r;
        r.m_nKind = kKinds[i];
        r.m_pFormat = &def;
        s.m_Names.emplace_back(kPredefined[i]);
        s.m_Registers.push_back(r);
    }
    // Borrowed from the engine, which is why loops that release or recycle targets start at index
    // 1.
    s.m_Registers[kPpRegScreen].m_hTarget = hMain;
    // This reference is good until step 6 adds registers, which may move the vector's storage.
    PostProcRegister& scene = s.m_Registers[kPpRegScene];
    // Gives the register a full-size description, so AllocateTargets can make the target again
    // after ReleaseTargets has dropped it.
    scene.m_nSizeDiv = 1;
    scene.m_idTargetName = TAV::StrID("pp_scene");
    scene.m_hTarget = AcquireTarget(W, H, &def, false, false, scene.m_idTargetName);
    if (g_nTestPostProcAllocationFailure.m_nValue) {
        // The target goes to the spares instead of being lost, so a later build can reuse it or
        // ReleaseTargets can free it.
        if (scene.m_hTarget >= 0)
            s.m_Spares.push_back(scene.m_hTarget);
        scene.m_hTarget = -1;
        g_nTestPostProcAllocationFailure.m_nValue = 0;
        g_nTestPostProcAllocationFailure.Touch();
        pDev->MarkDeviceLost();
    }
    if (scene.m_hTarget < 0)
        return;
    pDev->SetRenderTargetName(scene.m_hTarget, "pp_scene");
    // 6.
    for (const PostProcRegisterDesc& d : s.m_RegisterDescs) {
        s.m_Names.push_back(d.m_sName);
        PostProcRegister r;
        r.m_idId = TAV::StrID(d.m_sId.c_str());
        // Prefixed with "pp_" and cut to 255 characters in total.
        r.m_idTargetName = TAV::StrID(("pp_" + d.m_sName).substr(0, 255).c_str());
        r.m_pFormat = &def;
        // With no size of any kind the description names something to read, not to draw into: the
        // noise if its id says so, else a texture. A size_mul of "0" is text and so still makes a
        // target.
        if (d.m_nSize == 0 && d.m_nSizeDiv == 0 && d.m_sSizeMul.empty()) {
            if (r.m_idId == g_idSinCosNoise) {
                r.m_nKind = kPpSinCosNoise;
            } else {
                r.m_nKind = kPpTexture;
                r.m_nTexture = g_pTextureManager ? g_pTextureManager->GetTexture(d.m_sTexture.c_str(), 0) : -1;
                // The old heightfield texture is released only when a different, valid one has
                // replaced it. If the same id comes back, or the new one fails to load, nothing is
                // released.
                if (r.m_idId == idHeightfield && r.m_nTexture >= 0 && r.m_nTexture != nOldHeightfield &&
                    nOldHeightfield != -1 && g_pTextureManager)
                    g_pTextureManager->ReleaseTexture(nOldHeightfield);
            }
        } else {
            r.m_nKind = d.m_nMips ? kPpMipTarget : kPpTarget;
            r.m_nSize = d.m_nSize;
            // The register keeps a single way of sizing, in the precedence of ComputeTargetSize;
            // the other two fields stay unset.
            if (d.m_nSize == 0)
                r.m_nSizeDiv = d.m_nSizeDiv;
            const double dMul = ParseSizeMul(d.m_sSizeMul);
            if (d.m_nSize == 0 && d.m_nSizeDiv == 0) {
                // A multiplier that is no number or not positive gives the smallest target.
                r.m_fSizeMul = dMul > 0.0 ? float(std::min(dMul, double(kMaxTargetSide))) : 0.0f;
            }
            if (SizeOutOfRange(r.m_nSize, r.m_nSizeDiv, dMul, W, H))
                g_LogGX.PrintfOnce("Post-processing register '%s': size %d, size_div %d, size_mul '%s' give a side "
                                   "outside 1..%d; clamped\n",
                                   d.m_sName.c_str(), d.m_nSize, d.m_nSizeDiv, d.m_sSizeMul.c_str(), kMaxTargetSide);
            r.m_bSecond = d.m_nSecondRT != 0;
            r.m_pFormat = FindFormat(d.m_sFormat.c_str());
        }
        s.m_Registers.push_back(r);
    }
    // 7.
    AllocateTargets();
    // 8.
    IShaderCache* pCache = pDev->GetShaderCache();
    // Carries over from entry to entry: a description without a shader uses the last one named,
    // even if that name came from a marker or an entry without output.
    std::string sShader;
    for (const PostProcStageDesc& d : s.m_StageDescs) {
        if (!d.m_sShader.empty())
            sShader = d.m_sShader;
        // A marker makes no stage itself. It records how many stages come before it, and those
        // form the first phase; with several markers the last one counts.
        if (d.m_sPhaseMarker == "solid") {
            s.m_nSolid = int32_t(s.m_Stages.size());
            continue;
        }
        // Such an entry can still name the shader for those that follow.
        if (d.m_sOutput.empty())
            continue;
        PostProcStage st;
        size_t uStart = 0;
        // Splits at commas and skips empty pieces. "a,b" yields [0, 1) and [2, 3), then uStart
        // becomes 4 and the loop ends. Spaces are kept, so "a, b" names the predicate " b" with
        // its leading space.
        while (uStart <= d.m_sPredicates.size()) {
            size_t uEnd = d.m_sPredicates.find(',', uStart);
            if (uEnd == std::string::npos)
                uEnd = d.m_sPredicates.size();
            if (uEnd > uStart) {
                const int32_t n = GetPredicateIndex(d.m_sPredicates.substr(uStart, uEnd - uStart).c_str());
                // -1 comes back when the predicate table is full; the stage is then not tied to
                // that name.
                if (n >= 0)
                    st.m_uPredicates |= 1u << n;
            }
            uStart = uEnd + 1;
        }
        st.m_nOutput = FindRegister(d.m_sOutput.c_str());
        st.m_nOutput2 = d.m_sOutput2.empty() ? -1 : FindRegister(d.m_sOutput2.c_str());
        st.m_nResolve = d.m_sResolve.empty() ? -1 : FindRegister(d.m_sResolve.c_str());
        if (d.m_Inputs.size() > size_t(kPostProcInputs))
            g_LogGX.PrintfOnce("Post-processing stage '%s' (%s) reads %d inputs; those after the sixth are ignored\n",
                               d.m_sName.c_str(), sShader.c_str(), int(d.m_Inputs.size()));
        // Positions are kept: a name that is not found leaves a negative index in its slot, and
        // BindStageInputs passes over it.
        for (size_t i = 0; i < d.m_Inputs.size() && i < size_t(kPostProcInputs); ++i)
            st.m_anInputs[i] = FindRegister(d.m_Inputs[i].c_str());
        std::string sDefines;
        if (!d.m_sPass.empty()) {
            sDefines = "|PASS_" + d.m_sPass;
            // "|PASS_" is 6 characters long, so the upper-casing starts at the pass name: "blur"
            // becomes "|PASS_BLUR". The cast is needed because toupper is undefined for negative
            // char values.
            for (size_t i = 6; i < sDefines.size(); ++i)
                sDefines[i] = char(std::toupper(static_cast<unsigned char>(sDefines[i])));
        }
        st.m_pShader = pCache ? pCache->GetShaderForDefines(TAV::StrID(sShader.c_str()), TAV::StrID(sDefines.c_str()))
                              : nullptr;
        // Stages that get the same shader share its data, so it is created only where none is
        // attached yet.
        if (st.m_pShader && !st.m_pShader->GetShaderData())
            st.m_pShader->SetShaderData(new PostShaderData);
        st.m_sName = d.m_sName;
        s.m_Stages.push_back(std::move(st));
    }
    // 9. Scene copies.
    for (size_t i = 0; i < s.m_Stages.size(); ++i) {
        PostProcStage& st = s.m_Stages[i];
        // "#none" gives -2 and an explicit register gives 0 or more, so both keep the script's
        // choice here.
        if (st.m_nOutput != kPpRegScreen || st.m_nResolve != -1)
            continue;
        // A stage that draws to the screen while a later one reads #scene must copy its result
        // there, or the later stage would read an older picture. With A drawing to #screen and B
        // reading #scene, A gets the copy.
        for (size_t j = i + 1; j < s.m_Stages.size() && st.m_nResolve == -1; ++j)
            for (int32_t k = 0; k < kPostProcInputs; ++k)
                if (s.m_Stages[j].m_anInputs[k] == kPpRegScene)
                    st.m_nResolve = kPpRegScene;
    }
    if (!s.m_Stages.empty())
        s.m_Stages.back().m_nResolve = kPpRegScene;
    // 10.
    s.m_bClearRegisters = true;
}

void EnsureBuilt()
{
    ChainState& s = S();
    // While post-processing is off or wireframe is on, the changed flag stays set, and the rebuild
    // happens once drawing is possible again.
    if (!g_nEnablePostprocess.m_nValue || g_nWireframe.m_nValue || !Dev() || !g_pEngine)
        return;
    int32_t W = 0, H = 0;
    Dev()->GetRenderTargetSize(g_pEngine->m_hMainTarget, &W, &H);
    bool bChanged = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
        bChanged = s.m_bChanged;
    }
    if (!s.m_bBuiltOnce || bChanged || W != s.m_nLastWidth || H != s.m_nLastHeight) {
        // Held across the rebuild and the clearing of the flag: descriptions set in between would
        // otherwise lose their flag and not be built. Rebuild takes the same lock again, which
        // works because it is recursive.
        std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
        Rebuild();
        s.m_bChanged = false;
    }
    s.m_nLastWidth = W;
    s.m_nLastHeight = H;
    s.m_bBuiltOnce = true;
}

// Brings the chain up to date before the frame is drawn, then looks up the hsao_register target
// again, since a rebuild may have given it another handle. -1 is stored when there is no such
// register.
void PrepareFrame()
{
    EnsureBuilt();
    static const TAV::StrID s_idHsao("hsao_register");
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    S().m_hHsaoTarget = FindRegisterTarget(s_idHsao);
}

void CheckRebuildVariables(lua_State* L)
{
    ORB::LuaInt* const kSwitches[] = {
        &g_nEnablePostProcSSAO,          &g_nEnablePostProcMSSAO,    &g_nEnablePostProcHFAO,
        &g_nEnablePostProcAA,            &g_nEnablePostProcBloom,    &g_nEnablePostProcSunBeams,
        &g_nEnablePostProcDOF,           &g_nEnablePostProcDecolorization, &g_nEnablePostProcLUT,
        &g_nEnablePostProcDistanceBlur,  &g_nEnablePostProcRadialBlur, &g_nEnablePostProcReflection,
        &g_nEnableRain,                  &g_nEnableFogOfWar,
    };
    bool bAny = false;
    // Visits the whole list even after the first hit, so that several switches changed together
    // lead to one script call and none is left to trigger another.
    for (ORB::LuaInt* p : kSwitches) {
        bAny = bAny || p->m_bChanged != 0;
        p->m_bChanged = 0;
    }
    // The flags are already cleared here, so a call without a Lua state uses up the changes.
    if (!bAny || !L)
        return;
    const int nTop = lua_gettop(L);
    ORB::LuaPrepareCall(nullptr, L, "PP_Rebuild");
    ORB::LuaCall(0, L, "PP_Rebuild", 0);
    // Drops whatever the call left on the stack, whether it succeeded or not.
    lua_settop(L, nTop);
}

// ---- Drawing ----

TAV::Box ScaleResolveRect(const TAV::Box& view, int32_t W0, int32_t H0, int32_t tw, int32_t th)
{
    // An empty view or a main target without size gives an empty box; this also keeps the
    // divisions below from dividing by zero.
    if (view.max.x <= view.min.x || view.max.y <= view.min.y || W0 <= 0 || H0 <= 0)
        return TAV::Box(TAV::Point(0, 0), TAV::Point(0, 0));
    // The near edges round down to a multiple of 8 and the far edges up, then stop at the target's
    // size. From 1920 x 1080 to 480 x 270, a left edge of 100 scales to 25 and becomes 24, while a
    // bottom edge of 1080 scales to 270, rounds to 272 and is cut back to 270. The products are
    // 64-bit so that large sides cannot overflow.
    const int32_t x1 = int32_t(int64_t(view.min.x) * tw / W0) & ~7;
    const int32_t y1 = int32_t(int64_t(view.min.y) * th / H0) & ~7;
    const int32_t x2 = std::min(int32_t((int64_t(view.max.x) * tw / W0 + 7) & ~int64_t(7)), tw);
    const int32_t y2 = std::min(int32_t((int64_t(view.max.y) * th / H0 + 7) & ~int64_t(7)), th);
    return TAV::Box(TAV::Point(x1, y1), TAV::Point(x2, y2));
}

namespace {

// The stages a phase draws, [uBegin, uEnd): with phases, the solid stages first and the others
// after; without, everything in the second phase. False when the phase draws none.
bool PhaseStages(const ChainState& s, int32_t nPhase, size_t& uBegin, size_t& uEnd)
{
    uBegin = 0;
    uEnd = s.m_Stages.size();
    // With 5 stages and a split at 2, phase 0 draws 0 and 1, and phase 1 draws 2 to 4. The clamp
    // keeps both ranges inside the list.
    const size_t uSolid = size_t(std::clamp<int32_t>(s.m_nSolid, 0, int32_t(s.m_Stages.size())));
    if (g_nPostProcPhases.m_nValue) {
        if (nPhase == 0)
            uEnd = uSolid;
        else
            uBegin = uSolid;
    } else if (nPhase == 0) {
        return false;
    }
    return uBegin < uEnd;
}

// What the stages' shaders read of the frame being drawn.
PostFrameInputs GatherFrameInputs(const ChainState& s, const Engine& engine, const TFrameDescr* pFrame, int32_t nParity)
{
    PostFrameInputs in;
    // The engine keeps times, constants and viewports in pairs; the parity picks the half that
    // belongs to the frame being drawn.
    in.m_nGameTime = engine.m_nGameTime[nParity];
    in.m_nRealTime = engine.m_nRealTime[nParity];
    if (pFrame) {
        // Points into the frame description instead of copying, so the inputs must not outlive the
        // frame.
        in.m_pSceneVectors = pFrame->m_aConstants[nParity].m_aScene;
        if (pFrame->m_pMainScene)
            in.m_pSceneParams = pFrame->m_pMainScene->m_pSceneParams;
    }
    if (engine.m_pView) {
        in.m_fFovX = engine.m_pView->m_fFovX;
        in.m_fFovY = engine.m_pView->m_fFovY;
    }
    // The session's realm only while the engine draws a world: the game thread deletes it at a
    // map change once the engine has let go of that world, while frames go on being drawn.
    if (ORB::g_pGameSession && engine.m_pRealmMap)
        if (ORB::Realm* pRealm = ORB::GameSession::GetRealm()) {
            in.m_nMapWidth = pRealm->GetMapBox().max.x;
            in.m_nMapHeight = pRealm->GetMapBox().max.y;
        }
    in.m_nFogOfWarStart = engine.m_FogOfWar.m_nFadeStart;
    in.m_nFogOfWarDuration = engine.m_FogOfWar.m_nFadeTime;
    in.m_hNoiseTexture = s.m_nNoiseTexture >= 0 && g_pTextureManager ? g_pTextureManager->GetDeviceTexture(s.m_nNoiseTexture) : -1;
    return in;
}

// The first phase reads the resolved depth; the second starts from the scene register's copy.
void BringInTheScene(RenderDevice& dev, const ChainState& s, int32_t nPhase, int32_t hMain, int32_t hDepth)
{
    if (nPhase == 0)
        dev.ResolveRenderTarget(hDepth, nullptr);
    else if (s.m_Registers[kPpRegScene].m_hTarget >= 0)
        dev.Blit(s.m_Registers[kPpRegScene].m_hTarget, 0, 0, 0, 0, 0, 0, hMain, 0, 0, 0, 0, 0, 0, 0);
}

// Full-screen passes: no multisampling or culling, no depth target (so an output of any size is
// drawn whole), no depth or stencil test, no blending.
void SetFullScreenStates(RenderDevice& dev)
{
    dev.SetMultisample(false);
    dev.SetCullMode(0);
    dev.SetColorWriteMask(0, 0xF);
    // Slot -1 is the depth target. Render saves the current one before this call and puts it back
    // at the end.
    dev.SetRenderTarget(-1, -1);
    dev.SetDepthState(0, -1, 0);
    dev.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
    dev.SetBlendState(0, -1, -1, -1, 0);
}

// The stage's shader becomes the current one (the previous one's textures unbound, a pending one
// made ready).
void SwitchStageShader(RenderDevice& dev, Shader*& pCurrent, Shader* pShader)
{
    // pShader must not be null; Render skips stages without a shader before it gets here.
    // Consecutive stages with the same shader keep it bound.
    if (pShader == pCurrent)
        return;
    if (pCurrent)
        pCurrent->UnbindTextures();
    pCurrent = pShader;
    if (pCurrent->m_bPending)
        if (IShaderCache* pCache = dev.GetShaderCache())
            pCache->MakeReady(pCurrent);
    // Comes after MakeReady, so the shader is no longer waiting when its data is set up.
    EnsurePostShaderData(pCurrent);
}

// The stage's output targets (the main target for the screen), their mipmaps marked stale; false
// when the stage has nothing to draw into.
bool StageOutputs(ChainState& s, const PostProcStage& st, int32_t hMain, int32_t& hOut, int32_t& hOut2)
{
    hOut = hOut2 = -1;
    // Covers both an unknown output name and "#none".
    if (st.m_nOutput < 0)
        return false;
    if (st.m_nOutput == kPpRegScreen) {
        hOut = hMain;
    } else {
        PostProcRegister& out = s.m_Registers[size_t(st.m_nOutput)];
        hOut = out.m_hTarget;
        // The stage is about to overwrite the base level, so the smaller levels no longer match;
        // BindStageInputs makes them again at the next read.
        out.m_bMipsCurrent = 0;
        // Register 0, the screen, is not accepted as a second output, and a stage that draws to
        // the screen gets no second output at all.
        if (st.m_nOutput2 > 0) {
            PostProcRegister& out2 = s.m_Registers[size_t(st.m_nOutput2)];
            hOut2 = out2.m_hTarget;
            out2.m_bMipsCurrent = 0;
        }
    }
    // -1 here means that the register is not a target or that its target could not be made; the
    // stage is then skipped.
    return hOut >= 0;
}

// Binds the stage's input registers as its shader's textures (mipmaps generated where stale),
// each with its size parameters (1 / width, 1 / height, width, height) where the shader takes them.
void BindStageInputs(RenderDevice& dev, ChainState& s, const PostProcStage& st, const PostShaderData& data,
                     ShaderProgram& program, int32_t hMain, int32_t hDepth)
{
    for (int32_t k = 0; k < kPostProcInputs; ++k) {
        const int32_t nReg = st.m_anInputs[k];
        const int32_t hParam = data.m_aHandles[PostShaderData::kTex0 + k];
        // A zero handle means that the shader does not use this slot; the register's mipmaps are
        // then left stale too.
        if (nReg < 0 || !hParam)
            continue;
        PostProcRegister& r = s.m_Registers[size_t(nReg)];
        // Done at the first read after a write. The flag lives in the register, so further readers
        // in the same frame do not generate the levels again.
        if (r.m_nKind == kPpMipTarget && r.m_hTarget >= 0 && !r.m_bMipsCurrent) {
            dev.GenerateMips(r.m_hTarget);
            r.m_bMipsCurrent = 1;
        }
        int32_t hSize = -1, nTextureId = -1;
        const int32_t hTexture = InputTexture(r, hMain, hDepth, hSize, nTextureId);
        if (hTexture >= 0)
            program.SetTexture(hParam, hTexture);
        if (const int32_t hTexParams = data.m_aHandles[PostShaderData::kTexParams0 + k]) {
            int32_t w = 0, h = 0;
            // Managed textures report their size through the texture info, the others through the
            // render target named by InputTexture. Where neither applies, width and height stay 0.
            if (r.m_nKind == kPpTexture) {
                TextureInfo info{};
                if (hTexture >= 0)
                    dev.GetTextureInfo(hTexture, &info);
                w = info.m_nWidth;
                h = info.m_nHeight;
            } else if (hSize >= 0) {
                dev.GetRenderTargetSize(hSize, &w, &h);
            }
            // A size of 0 gives 0 instead of a division by zero. For 256 x 128 the vector is
            // (0.00390625, 0.0078125, 256, 128).
            const float v[4] = {w ? 1.0f / float(w) : 0.0f, h ? 1.0f / float(h) : 0.0f, float(w), float(h)};
            program.SetConstants(hTexParams, v, 1);
        }
    }
}

// The copy into the stage's resolve register, or the resolve of its outputs, over the view scaled
// to the destination and widened to multiples of 8.
void CopyStageOutput(RenderDevice& dev, const ChainState& s, const PostProcStage& st, const TAV::Box& view, int32_t W0,
                     int32_t H0, int32_t hOut, int32_t hOut2)
{
    // Without a resolve register the destination is the output itself, which selects the in-place
    // resolve below. A resolve register that has no target ends the function instead.
    const int32_t hDest = st.m_nResolve >= 0 ? s.m_Registers[size_t(st.m_nResolve)].m_hTarget : hOut;
    if (hDest < 0)
        return;
    int32_t tw = 0, th = 0;
    dev.GetRenderTargetSize(hDest, &tw, &th);
    const TAV::Box rc = ScaleResolveRect(view, W0, H0, tw, th);
    if (rc.max.x <= rc.min.x || rc.max.y <= rc.min.y)
        return;
    if (hDest != hOut) {
        const int32_t rw = std::max(rc.max.x - rc.min.x, 0), rh = std::max(rc.max.y - rc.min.y, 0);
        // The destination comes first and the source second; the same rectangle is used on both
        // sides.
        dev.Blit(hDest, 0, 0, rc.min.x, rc.min.y, rw, rh, hOut, 0, 0, rc.min.x, rc.min.y, rw, rh, 0);
    } else {
        dev.ResolveRenderTarget(hOut, &rc);
        if (hOut2 >= 0)
            dev.ResolveRenderTarget(hOut2, &rc);
    }
}

}  // namespace

// Draws one phase: 0 runs the stages before the solid mark, 1 the rest. The frame's colour target,
// depth target and viewport are saved first and restored at the end. For each stage the order is
// shader, outputs, parameters, inputs, draw, copy, and a later stage relies on the copy of an
// earlier one.
void Render(int32_t nPhase)
{
    ChainState& s = S();
    RenderDevice* pDev = Dev();
    Engine* pEngine = g_pEngine;
    if (!pDev || !pEngine || !g_nEnablePostprocess.m_nValue || g_nWireframe.m_nValue || s.m_Stages.empty() ||
        s.m_Registers.empty())
        return;
    RenderDevice& dev = *pDev;
    size_t uBegin = 0, uEnd = 0;
    if (!PhaseStages(s, nPhase, uBegin, uEnd))
        return;
    // Tested after PhaseStages, so a phase without stages leaves the request for the one that
    // draws.
    if (s.m_bClearRegisters) {
        s.m_bClearRegisters = false;
        FillBlack(dev);
    }
    const int32_t nParity = pEngine->m_nRenderParity & 1;
    const TFrameDescr* pFrame = pEngine->m_pFrameToRender ? pEngine->m_pFrameToRender : pEngine->m_pFrameDescr;
    const PostFrameInputs in = GatherFrameInputs(s, *pEngine, pFrame, nParity);
    const int32_t hMain = pEngine->m_hMainTarget, hDepth = pEngine->m_hMainDepth;
    // The targets the frame draws into after the chain.
    const int32_t hPrevColor = dev.GetRenderTarget(0), hPrevDepth = dev.GetRenderTarget(-1);
    TAV::Box prevViewport;
    dev.GetViewport(&prevViewport);
    BringInTheScene(dev, s, nPhase, hMain, hDepth);
    int32_t W0 = 0, H0 = 0;
    dev.GetRenderTargetSize(hMain, &W0, &H0);
    SetFullScreenStates(dev);
    // The result is kept per frame number, so the second phase gets the same mask as the first and
    // the limiters advance once.
    const uint32_t uActive = EvaluatePredicates(pEngine->m_nFramesDrawn, in.m_nRealTime);
    const TAV::Box view = pFrame ? pFrame->m_aViewport[nParity] : TAV::Box(TAV::Point(0, 0), TAV::Point(W0, H0));
    Shader* pCurrent = nullptr;
    for (size_t i = uBegin; i < uEnd; ++i) {
        PostProcStage& st = s.m_Stages[i];
        // One active predicate out of several is enough, and a stage that names none is drawn
        // regardless.
        if ((st.m_uPredicates && !(st.m_uPredicates & uActive)) || !st.m_pShader)
            continue;
        SwitchStageShader(dev, pCurrent, st.m_pShader);
        int32_t hOut = -1, hOut2 = -1;
        if (!StageOutputs(s, st, hMain, hOut, hOut2))
            continue;
        int32_t W = 0, H = 0;
        // The shader's parameters follow the size of the output, which can differ from that of the
        // screen.
        dev.GetRenderTargetSize(hOut, &W, &H);
        Shader& sh = *pCurrent;
        PostShaderData* pData = dynamic_cast<PostShaderData*>(sh.GetShaderData());
        if (pData)
            pData->SetParameters(sh, W, H, in);
        // The previous outputs are detached before the inputs are bound, because a stage often
        // reads what the one before it drew, and a texture cannot be read while it is still a
        // render target.
        dev.SetRenderTarget(0, -1);
        dev.SetRenderTarget(1, -1);
        // Without post shader data or a program there are no parameter handles, so the inputs stay
        // unbound.
        if (ShaderProgram* pProgram = sh.m_pProgram.Get(); pData && pProgram)
            BindStageInputs(dev, s, st, *pData, *pProgram, hMain, hDepth);
        dev.SetRenderTarget(0, hOut);
        if (hOut2 >= 0) {
            dev.SetColorWriteMask(1, 0xF);
            dev.SetRenderTarget(1, hOut2);
        }
        sh.BindFrameParameters();
        sh.Apply();
        Engine::DrawScreenQuad(view);
        CopyStageOutput(dev, s, st, view, W0, H0, hOut, hOut2);
    }
    // The states the frame goes on with.
    if (pCurrent)
        pCurrent->UnbindTextures();
    // Depth state, targets and viewport are set again from here on; the multisampling, culling,
    // stencil and blend states from SetFullScreenStates stay as they are.
    dev.SetDepthState(1, -1, 1);
    dev.SetRenderTarget(1, -1);
    dev.SetRenderTarget(0, hPrevColor);
    dev.SetRenderTarget(-1, hPrevDepth);
    dev.SetViewport(&prevViewport);
}

// ---- Predicates ----

int32_t GetPredicateIndex(const char* szName)
{
    // Looks a name up and adds it when it is new, so even a query creates the predicate, switched
    // off and without a limit. Entries are not removed while the state lives, which is why built
    // stages can store plain bits. Case matters; null or a full table gives -1.
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    ChainState& s = S();
    if (!szName)
        return -1;
    for (size_t i = 0; i < s.m_PredicateNames.size(); ++i)
        if (s.m_PredicateNames[i] == szName)
            return int32_t(i);
    if (s.m_PredicateNames.size() >= size_t(kMaxPredicates))
        return -1;
    s.m_PredicateNames.emplace_back(szName);
    s.m_Predicates.push_back(Predicate());
    return int32_t(s.m_PredicateNames.size() - 1);
}

void SetPredicate(const char* szName, bool bOn)
{
    const int32_t n = GetPredicateIndex(szName);
    if (n < 0)
        return;
    // The index is the bit: predicate 3 sets or clears the value 8.
    if (bOn)
        S().m_uEnabled |= 1u << n;
    else
        S().m_uEnabled &= ~(1u << n);
}

bool GetPredicate(const char* szName)
{
    const int32_t n = GetPredicateIndex(szName);
    // The shift binds tighter than the &, so this reads bit n of the mask.
    return n >= 0 && (S().m_uEnabled >> n & 1u) != 0;
}

void SetPredicateMaxFps(const char* szName, int32_t nFps)
{
    const int32_t n = GetPredicateIndex(szName);
    if (n >= 0)
        S().m_Predicates[size_t(n)].m_nMaxFps = nFps;
}

int32_t GetPredicateMaxFps(const char* szName)
{
    const int32_t n = GetPredicateIndex(szName);
    return n < 0 ? 0 : S().m_Predicates[size_t(n)].m_nMaxFps;
}

uint32_t GetEnabledPredicates()
{
    return S().m_uEnabled;
}

// Returns the enabled predicates minus those whose frame rate limit holds them back now. The work
// is done once per frame number; a second call with the same number returns the stored mask, even
// with another time.
uint32_t EvaluatePredicates(uint32_t uFrame, int32_t nNowMs)
{
    ChainState& s = S();
    if (s.m_bEvaluated && s.m_uEvaluatedFrame == uFrame)
        return s.m_uActive;
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    s.m_bEvaluated = true;
    s.m_uEvaluatedFrame = uFrame;
    const uint32_t uEnabled = s.m_uEnabled;
    uint32_t uActive = uEnabled;
    for (size_t i = 0; i < s.m_Predicates.size(); ++i) {
        Predicate& p = s.m_Predicates[i];
        const uint32_t uBit = 1u << i;
        if (!(uEnabled & uBit) || p.m_nMaxFps <= 0)
            continue;
        const int64_t diff = int64_t(nNowMs) - p.m_nNextDue;
        // More than a second away in either direction, as on first use or after the clock jumped,
        // restarts the interval at the present time and leaves the predicate active.
        if (diff > 1000 || diff < -1000)
            p.m_nNextDue = nNowMs;
        else if (int64_t(p.m_nMaxFps) * diff >= 1000)
            p.m_nNextDue += 1000 / p.m_nMaxFps;
        else
            uActive &= ~uBit;
    }
    s.m_uActive = uActive;
    return uActive;
}

// ---- Hooks ----

namespace {

// The chain's stages after the scene; the deferred scene runs the stages before its lights.
class PostProcessPass : public IDrawPass {
public:
    const char* GetName() const override { return "post-processing"; }
    void Draw(const DrawPassArgs&) override { Render(1); }
};

}  // namespace

void InstallPass()
{
    // Registered by address, so it has static storage and outlives the call.
    static PostProcessPass s_pass;
    if (g_pEngine)
        GetDrawPasses().Register(DrawStep::PostProcess, &s_pass);
}

}  // namespace PostProcess

namespace {

// The chain and the colour look-up volume, as the render engine drives them.
class EnginePostProcessRenderer final : public IPostProcessRenderer {
public:
    void Boot() override
    {
        PostProcess::Init();
        PostProcess::InstallPass();
    }
    void Shutdown() override { PostProcess::Shutdown(); }
    void PrepareFrame() override { PostProcess::PrepareFrame(); }
    // The GX:: is needed: without it the name would find this method and call itself without end.
    void UpdateColorLUT(const float e[4]) override { GX::UpdateColorLUT(e); }
    int32_t GetAmbientOcclusionTarget() override { return PostProcess::GetHsaoTarget(); }
    void RenderFirstPhase() override { PostProcess::Render(0); }
    void CheckRebuildVariables(lua_State* L) override { PostProcess::CheckRebuildVariables(L); }
};

}  // namespace

void InstallPostProcessing()
{
    // The services receive a pointer, so the object is static and stays valid after this function
    // returns.
    static EnginePostProcessRenderer s_postProcess;
    GetRendererServices().SetPostProcess(&s_postProcess);
}

// ---- Script functions ----

int l_PostProc_SetRegistersAndStages(lua_State* L, const char* szLabel)
{
    // Held for the whole call, so a rebuild cannot see half-read lists.
    std::lock_guard<std::recursive_mutex> lock(g_PostProcessLock);
    ChainState& s = S();
    // Each refusal returns before m_bChanged is set, so a refused call does not itself ask for a
    // rebuild.
    auto fail = [L, szLabel]() { return ORB::LuaFail(L, szLabel, "lua_istable(L, -1)", ORB::LuaNeutral::True); };
    s.m_RegisterDescs.clear();
    // The registers are the first argument; the last argument must be a table.
    if (!lua_istable(L, -1) || !lua_istable(L, 1))
        return fail();
    const int nRegs = int(lua_objlen(L, 1));
    for (int i = 1; i <= nRegs; ++i) {
        lua_rawgeti(L, 1, i);
        if (!lua_istable(L, -1)) {
            // Takes the bad entry off again, so the failure report starts from the caller's own
            // arguments.
            lua_pop(L, 1);
            return fail();
        }
        PostProcRegisterDesc d;
        ReadRegister(L, d);
        s.m_RegisterDescs.push_back(std::move(d));
        lua_pop(L, 1);
    }
    s.m_StageDescs.clear();
    // The stages are optional: a call with registers alone leaves the chain without any.
    if (lua_gettop(L) >= 2 && lua_istable(L, 2)) {
        const int nStages = int(lua_objlen(L, 2));
        for (int i = 1; i <= nStages; ++i) {
            lua_rawgeti(L, 2, i);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                return fail();
            }
            PostProcStageDesc d;
            ReadStage(L, d);
            s.m_StageDescs.push_back(std::move(d));
            lua_pop(L, 1);
        }
    }
    // Set last, once both lists are complete; the building follows in the next EnsureBuilt.
    s.m_bChanged = true;
    return 0;
}

namespace {

void ClearPostprocRegisters()
{
    PostProcess::RequestClearRegisters();
}

}  // namespace

using GxLabels = ORB::LuaLabels<"GX::l_">;

// Maps script names to functions. The closing null row marks the end of the list, so new entries
// go above it.
const luaL_Reg g_PostProcessLuaLib[] = {
    GxLabels::Hand<"PostProc_SetRegistersAndStages", l_PostProc_SetRegistersAndStages>,
    GxLabels::Fn<"SetPostProcPredicate", PostProcess::SetPredicate, ORB::LuaNeutral::Nil>,
    GxLabels::Fn<"GetPostProcPredicate", PostProcess::GetPredicate, ORB::LuaNeutral::Nil>,
    GxLabels::Fn<"SetPostProcPredicateMaxFps", PostProcess::SetPredicateMaxFps, ORB::LuaNeutral::Nil>,
    GxLabels::Fn<"GetPostProcPredicateMaxFps", PostProcess::GetPredicateMaxFps, ORB::LuaNeutral::Nil>,
    GxLabels::Fn<"ClearPostprocRegisters", ClearPostprocRegisters, ORB::LuaNeutral::Nil>,
    {nullptr, nullptr},
};

void LuaRegisterPostProcess(lua_State* L)
{
    ORB::LuaRegisterGlobals(L, g_PostProcessLuaLib);
}

}  // namespace GX
