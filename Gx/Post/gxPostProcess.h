// The post-processing chain: the register and stage descriptions the scripts hand over, their built forms with the render targets they own, the two-phase drawing of the stages and the named predicates that switch stages on and off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

struct lua_State;
struct luaL_Reg;

namespace GX {

class Shader;

// A pixel format a register may ask for by name (compared without regard to case).
struct PostProcFormat {
    const char* m_szName;
    int32_t m_nCode;
};

// One entry of the scripts' registers table.
struct PostProcRegisterDesc {
    std::string m_sName, m_sId, m_sFormat, m_sTexture, m_sSizeMul;
    int32_t m_nSize = 0, m_nSizeDiv = 0, m_nSecondRT = 0, m_nMips = 0;
};

// One entry of the scripts' stages table.
struct PostProcStageDesc {
    std::string m_sShader, m_sPhaseMarker, m_sPredicates, m_sOutput, m_sOutput2, m_sName, m_sResolve, m_sPass;
    std::vector<std::string> m_Inputs;
};

// What an input of a register binds.
enum PostProcRegisterKind : int32_t {
    kPpTarget = 0, kPpTexture = 1, kPpDepth = 2, kPpGBufferNormal = 3, kPpGBufferDiffuse = 4, kPpColorLUT = 5,
    kPpSinCosNoise = 6, kPpMipTarget = 7, kPpFogOfWar = 8, kPpEnvMap = 9,
};

// A built register.
struct PostProcRegister {
    int32_t m_nKind = -1;
    int32_t m_hTarget = -1;
    int32_t m_nTexture = -1;  // texture id of a texture register
    TAV::StrID m_idId;
    TAV::StrID m_idTargetName;  // "pp_" and the register's name
    float m_fSizeMul = 0.0f;
    int32_t m_nSizeDiv = 0;
    int32_t m_nSize = 0;
    uint8_t m_bSecond = 0;
    uint8_t m_bMipsCurrent = 0;  // the mip chain matches the contents
    const PostProcFormat* m_pFormat = nullptr;
};

constexpr int32_t kPostProcInputs = 6;
// The predefined registers' indexes.
enum : int32_t { kPpRegScreen = 0, kPpRegScene = 1, kPpPredefinedRegisters = 8 };

// A built stage.
struct PostProcStage {
    int32_t m_anInputs[kPostProcInputs] = {-1, -1, -1, -1, -1, -1};
    int32_t m_nOutput = -1;
    int32_t m_nOutput2 = -1;
    int32_t m_nResolve = -1;
    Shader* m_pShader = nullptr;
    uint32_t m_uFlags = 0;
    uint32_t m_uPredicates = 0;  // one bit per predicate index; 0 runs always
    std::string m_sName;
};

// The chain is state of the process, not an object.
namespace PostProcess {

// The format table: nine named entries and the default (empty name) last, whose code follows the
// main target at every rebuild.
constexpr int32_t kFormatCount = 10;
const PostProcFormat* GetFormatTable();
// The entry of a name; the default entry for an empty or unknown one.
const PostProcFormat* FindFormat(const char* szName);

// Device lifetime: the screen-quad declaration and the noise texture; every built register and
// stage goes.
void Init();
void Shutdown();
// Releases every built register's target from index 1 on and the spare targets.
void ReleaseTargets();
// Render thread, before anything of the frame is drawn: rebuilds when nothing was built yet,
// the descriptions changed or the main target changed size.
void EnsureBuilt();
// The frame's preparation step: EnsureBuilt, then the "hsao_register" target.
void PrepareFrame();
void Rebuild();
// Gives targets to the render-target registers that have none.
void AllocateTargets();
// A spare of that size and format, else a new target; -1 when none can be made.
int32_t AcquireTarget(int32_t nWidth, int32_t nHeight, const PostProcFormat* pFormat, bool bMips, bool bSecond,
                      TAV::StrID name);
// Phase 0 from the deferred scene (the stages before the "solid" marker), phase 1 after the scene.
void Render(int32_t nPhase);
// The index of a register name in the last rebuild's list; -2 for "#none", -1 for an unknown name.
int32_t FindRegister(const char* szName);
// The target of the first built register with that id; -1 when none.
int32_t FindRegisterTarget(TAV::StrID id);
// Game thread, script lock held: calls the scripts' "PP_Rebuild" when one of the post-processing
// switches changed.
void CheckRebuildVariables(lua_State* L);

// The size of a render-target register on a W x H main target: the fixed size, else W and H over
// the divisor rounded up, else times the multiplier rounded up; each side 1 to 16384.
void ComputeTargetSize(int32_t nSize, int32_t nSizeDiv, double dSizeMul, int32_t W, int32_t H, int32_t& w,
                       int32_t& h);
// The rectangle of a view (in main-target pixels of W0 x H0) on a tw x th target, widened to
// multiples of 8 and clamped to the target; empty (max <= min) when the view is.
TAV::Box ScaleResolveRect(const TAV::Box& view, int32_t W0, int32_t H0, int32_t tw, int32_t th);

// The descriptions as the scripts last handed them over, and the changed flag; the callers hold
// the post-processing lock.
std::vector<PostProcRegisterDesc>& RegisterDescs();
std::vector<PostProcStageDesc>& StageDescs();
bool& DescriptionsChanged();
// Replaces both descriptions and sets the changed flag (code-built chains, tests).
void SetDescriptions(std::vector<PostProcRegisterDesc> registers, std::vector<PostProcStageDesc> stages);
// The built chain (render thread).
const std::vector<PostProcRegister>& Registers();
const std::vector<PostProcStage>& Stages();
int32_t SolidIndex();
const std::vector<int32_t>& SpareTargets();
// ClearPostprocRegisters: every register target is filled with black before its next use.
void RequestClearRegisters();
// The target of the "hsao_register" register after the frame's rebuild check; -1 when none.
int32_t GetHsaoTarget();
// Drops every description, built register and stage, spare and predicate (tests).
void ResetForTests();

// Predicates: named switches with frame-rate caps, at most 32.
constexpr int32_t kMaxPredicates = 32;
// The name's index, a new one when fewer than 32 exist; -1 when the map is full.
int32_t GetPredicateIndex(const char* szName);
void SetPredicate(const char* szName, bool bOn);
bool GetPredicate(const char* szName);
void SetPredicateMaxFps(const char* szName, int32_t nFps);
int32_t GetPredicateMaxFps(const char* szName);
// The active mask of a frame: evaluated at the first call with a new frame number, the same
// answer for later calls in that frame. nNowMs is the frame's real time.
uint32_t EvaluatePredicates(uint32_t uFrame, int32_t nNowMs);
uint32_t GetEnabledPredicates();

// Registers the chain's pass after the scene.
void InstallPass();

}  // namespace PostProcess

// Fills the engine's post-processing hooks with the chain above and the colour look-up volume.
void InstallPostProcessing();

// PostProc_SetRegistersAndStages(registers, stages); reports a malformed list under szLabel.
int l_PostProc_SetRegistersAndStages(lua_State* L, const char* szLabel);
// The chain's six script functions, ending with {nullptr, nullptr}; the renderer's opener
// registers them.
extern const luaL_Reg g_PostProcessLuaLib[];
// The chain's six script functions into the global table.
void LuaRegisterPostProcess(lua_State* L);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nEnableRain;  // "gx.EnableRain", 0
extern ORB::LuaInt g_nPostProcPhases;  // "gx.PostProcPhases", 1
extern ORB::LuaInt g_nEnablePostProcBloom;  // "gx.EnablePostProcBloom", 1

}  // namespace GX
