// The world model's shared statics: its configuration variables read elsewhere, log categories, angle factors and interned keys.
#pragma once

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crStrID.h"

namespace ORB {

// const.BridgeHeightTreshold (100): the collision queries' obstacle collection compares a
// difference of surface heights with it.
extern LuaInt g_nBridgeHeightTreshold;
// const.CameraDebugCollision (0): non-zero draws the next camera collision test, which sets it
// back to 0.
extern LuaInt g_nCameraDebugCollision;

extern TAV::LogCategory g_LogHandle;       // "Handle"
extern TAV::LogCategory g_LogGO;           // "GO"
extern TAV::LogCategory g_LogSetStateDbg;  // "SetStateDbg"
extern TAV::LogCategory g_LogRealmCategory;  // "realm"

// Arc-minutes per radian and radians per arc-minute, in the objects' single precision.
constexpr float kArcMinutesPerRadian = float(21600.0 / 3.14159265358979323846);
constexpr float kRadiansPerArcMinute = float(3.14159265358979323846 / 21600.0);

// Keys of the collision code, interned on first use (after the string pool exists).
struct WorldKeys {
    TAV::StrID m_CollisionHeight{"collision_height"};  // class property of the unit collision
    TAV::StrID m_Unit{"Unit"};    // class tested by the obstacle collection
    TAV::StrID m_Start{"Start"};  // table keys of a collision script function
    TAV::StrID m_End{"End"};
    TAV::StrID m_Health{"health"};
};
const WorldKeys& GetWorldKeys();

// Does nothing: start-up calls it so that the linker keeps this unit, whose variables and log
// categories register by static initialisation and which nothing else may reference (a unit of
// a static library that nothing references is left out of the executable).
void LinkWorldStatics();

}  // namespace ORB
