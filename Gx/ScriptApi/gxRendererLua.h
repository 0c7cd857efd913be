// The renderer's script interface: the opener with its name table, the tables of its topic files, and the unit log the debug functions keep.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

struct lua_State;
struct luaL_Reg;

namespace ORB {
struct GameObject;
}

namespace GX {

struct Material;

// The deposition effect's materials as the scripts last listed them; entry 0 stays empty.
std::vector<Material*>& DepositionMaterialLUT();

class RenderObj;

// The debug report of a render object, line by line: its level of detail, bounding sphere and
// camera distance, and per render operation its geometry's sizes, its material's textures, blend
// and flags, and the shader of each pass; finally the total geometry size.
std::vector<std::string> RenderObjReport(RenderObj& obj);

// Whether a point lies in an object's cylinder (metres): within fRadius of the axis and from the
// base up to 20 m above it, in the object's frame turned by whole degrees of nAngle (arc-minutes)
// about axis.
bool IsPointInObjectCylinder(float fRadius, int32_t nAngle, const TAV::Point& axis, const TAV::Vec3f& centre,
                             const TAV::Vec3f& point);

// Who brings a global of the name table: the topic files of this folder (the spline queries, the
// road functions and the captures with the terrain uploads among them) and the script base
// libraries' spline functions.
enum class RendererTopic : uint8_t { Control, States, Debug, BaseSplines, Splines, Roads, Capture };

struct RendererName {
    const char* m_szName;
    RendererTopic m_Topic;
};

// The renderer's global functions in their order of registration.
constexpr size_t kRendererGlobalCount = 101;
extern const RendererName g_RendererGlobals[kRendererGlobalCount];
// The methods the opener adds to g_CObjectFuncs, in their order.
constexpr size_t kRendererMethodCount = 13;
extern const RendererName g_RendererObjectMethods[kRendererMethodCount];

// The lines of the topic files, each ending with {nullptr, nullptr}.
extern const luaL_Reg g_RendererControlLib[];  // render control, device, post-processing
extern const luaL_Reg g_RendererStatesLib[];   // entity states, materials, particles
extern const luaL_Reg g_RendererDebugLib[];    // debug shapes, light and object debugging, unit log
extern const luaL_Reg g_RendererSplineLib[];   // 2-D spline queries
extern const luaL_Reg g_RendererRoadLib[];     // the road network and road splines
extern const luaL_Reg g_RendererRoadObjectLib[];  // road methods of game objects
extern const luaL_Reg g_RendererObjectLib[];   // game-object methods of these topics
extern const luaL_Reg g_RendererCaptureLib[];  // accumulated screenshots, the terrain's overlays, grass packing
extern const luaL_Reg g_DsgLib[];              // the table DSG

// Registers, in this order: the globals of the name table that have a binding, the reload
// functions, DSG, the g_CObjectFuncs methods that have a binding, the constants of "const", and
// the renderer's capability constants.
void LuaRegisterRenderer(lua_State* L);

// The script table gx: the monitors and their display modes, the display-mode change and its
// status (0 done or nothing pending, 1 pending, 2 failed), hardware information and the shader
// and texture reloads.
void LuaRegisterDisplay(lua_State* L);
// Main thread, once per render-loop iteration before the frame is drawn: takes over changed
// render settings (the baked terrain and terrain LOD switches, wireframe).
void ApplyRenderSettings();

// The light-debugging selection DebugLight sets for the renderer: an object (none clears it) and
// an option, with a flag the renderer clears once it has taken the change.
struct LightDebugSelection {
    ORB::GameObject* m_pObject = nullptr;
    int32_t m_nOption = 0;
    bool m_bChanged = false;
};
LightDebugSelection& LightDebug();

// ---- The unit log: a trail of recent positions per object ----

namespace UnitLog {

constexpr int32_t kSlots = 2500;
constexpr int32_t kEntries = 200;

struct Entry {
    TAV::Point m_Pos;
    int32_t m_nValue = 0;
    int32_t m_nTime = 0;
};

// Appends unless the object's last entry lies within 1000 units (2-D) and 5000 ms; a new
// object takes a free slot, none when all are in use.
void Log(ORB::GameObject* pObject, const TAV::Point& pos, int32_t nValue, int32_t nTime);
// The object's entries, oldest first, as the trail is drawn; empty without a slot.
std::vector<Entry> Trail(ORB::GameObject* pObject);
// Adds the trail's segments to the debug vectors, lifted by gx.LogDrawHeight.
void Draw(ORB::GameObject* pObject);
// Frees the object's slot (the object is going away).
void Release(ORB::GameObject* pObject);
void Clear();
// The log's place in the renderer services: released objects free their slots.
void Install();

}  // namespace UnitLog

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaStr g_sTextureSet;  // "gx.TextureSet", "High"

}  // namespace GX
