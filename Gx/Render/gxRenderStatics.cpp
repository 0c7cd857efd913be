// The scene renderer's start-up objects: log category, interned names, the post-processing descriptor and the shared locks.
#include "Gx/Render/gxRenderStatics.h"

namespace GX {

// Defines the scene renderer's namespace-scope objects; those needing run-time construction are
// built top to bottom, and static constructors in other units cannot rely on them existing yet.
TAV::LogCategory g_LogGameRenderObjectDbg("GameRenderObjectDbg", 0x0FFFFFFF);

const TAV::StrID g_idSinCosNoise("sincosnoise");
const TAV::StrID g_idSunShadowmapColor("sun_shadowmap_color");
const TAV::StrID g_idSunShadowmap("sun_shadowmap");
const TAV::StrID g_idPointShadowmapColor("point_shadowmap_color");
const TAV::StrID g_idPointShadowmap("point_shadowmap");
const TAV::StrID g_idBillboardFx("Billboard.fx");
const TAV::StrID g_idSphere("Sphere");
const TAV::StrID g_idCircle("Circle");
const TAV::StrID g_idText("Text");
const TAV::StrID g_idOrientation("Orientation");
const TAV::StrID g_idMesh("Mesh");
const TAV::StrID g_idProgressBar("ProgressBar");

EffectDesc g_PostProcCommonFx("PostProcCommon.fx");

std::recursive_mutex g_RenderWorkLock;
std::recursive_mutex g_RenderUploadLock;
std::recursive_mutex g_RenderRoadLock;
std::recursive_mutex g_PostProcessLock;
std::recursive_mutex g_EngineLock;
// Unlike the recursive locks around it, this one must not be taken again by the thread holding it.
std::mutex g_VideoModeLock;
std::recursive_mutex g_StateRenderDataLock;
std::recursive_mutex g_CollectorLock;

// The empty body is enough: a call to it makes the linker pull this unit out of a static library,
// and the constructors above come with it.
void LinkRenderStatics() {}

}  // namespace GX
