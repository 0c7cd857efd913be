// The editor's configuration variables, registered at static initialisation.
#include "Editor/Core/edEditorVars.h"

namespace EDIT {

// Defines the configuration variables that tie a C++ object to the name scripts and settings use
// for it. The numeric and boolean ones start at zero or false, apart from the ramp threshold at
// the end. No logic runs here beyond the constructors: readers query the object when they need the
// value. Initialisation order between source files isn't fixed by the language, so another file's
// static initialiser must not rely on these being constructed.
ORB::LuaInt g_nStateActive("EditorState.Active", nullptr, 0, false);
ORB::LuaInt g_nStateMode("EditorState.Mode", nullptr, 0, false);
ORB::LuaInt g_nStateBrushType("EditorState.BrushType", nullptr, 0, false);
ORB::LuaInt g_nStateBrushSize("EditorState.BrushSize", nullptr, 0, false);
ORB::LuaInt g_nStateBrushPattern("EditorState.BrushPattern", nullptr, 0, false);
ORB::LuaInt g_nStateHorizontalType("EditorState.BrushHorizontalTerrainType", nullptr, 0, false);
ORB::LuaInt g_nStateSecHorizontalType("EditorState.BrushSecHorizontalTerrainType", nullptr, 0, false);
ORB::LuaInt g_nStateVerticalType("EditorState.BrushVerticalTerrainType", nullptr, 0, false);
ORB::LuaInt g_nStateSecVerticalType("EditorState.BrushSecVerticalTerrainType", nullptr, 0, false);
ORB::LuaInt g_nStateStrength("EditorState.BrushStrength", nullptr, 0, false);
ORB::LuaInt g_nStateHeightChange("EditorState.BrushHeightChange", nullptr, 0, false);
ORB::LuaInt g_nStateObjectsDensity("EditorState.BrushObjectsDensity", nullptr, 0, false);
// The string type takes its default first and its name second, while the numeric and boolean types
// take the name first and the default third.
ORB::LuaStr g_sStateClassList("", "EditorState.ObjClassList", nullptr);
ORB::LuaStr g_sStateIgnoreClassList("", "EditorState.ObjIgnoreClassList", nullptr);
ORB::LuaStr g_sStateStatusText1("", "EditorState.StatusText1", nullptr);
ORB::LuaStr g_sStateStatusText2("", "EditorState.StatusText2", nullptr);
ORB::LuaStr g_sStateStatusText3("", "EditorState.StatusText3", nullptr);
ORB::LuaStr g_sStateStatusIcon1("", "EditorState.StatusIcon1", nullptr);
ORB::LuaStr g_sStateStatusIcon2("", "EditorState.StatusIcon2", nullptr);

ORB::LuaFloat g_fStrengthMultiplier("EditorState.BrushStrengthMultiplier", nullptr, 0.0f, false);
ORB::LuaFloat g_fPassabilityThreshold("EditorState.PassabilityThreshold", nullptr, 0.0f, false);
ORB::LuaInt g_nClearsForcedPassability("EditorState.HeightOperationClearsForcedPassability", nullptr, 0, false);
ORB::LuaInt g_nLimitsToWalkables("EditorState.HeightOperationLimitsToWalkables", nullptr, 0, false);
ORB::LuaInt g_nOperationExecuted("EditorState.BrushOperationExecuted", nullptr, 0, false);
ORB::LuaInt g_nSnapStepOverride("EditorState.SnapStepOverride", nullptr, 0, false);
ORB::LuaInt g_nSnapAngleOverride("EditorState.SnapAngleOverride", nullptr, 0, false);
ORB::LuaBool g_bSnappingDisabled("EditorSnappingDisabled", nullptr, false, false);
ORB::LuaBool g_b3DBrushPosEnabled("Editor3DBrushPosEnabled", nullptr, false, false);
ORB::LuaBool g_bStopAfterFirstPlaced("editor_sbStopAfterFirstPlaced", nullptr, false, false);
static ORB::LuaStr g_sBrushesIgnoreClasses("", "editor_sBrushesIgnoreClasses", nullptr);
// IgnoredClasses in the object operations parses this list at each capture. The registered name
// says brushes although the variable says selection, so search for both when changing it.
ORB::LuaStr g_sSelectionIgnoreClasses("", "editor.sBrushesIgnoreClasses", nullptr);
ORB::LuaInt g_nDisableGroupSelection("gx.DisableGroupSelection", nullptr, 0, false);
// In units of 1/4096, the default of 2048 is one half.
ORB::LuaInt g_nRampThreshold("gx.EditorRampThreshold", nullptr, 2048, false);

}  // namespace EDIT
