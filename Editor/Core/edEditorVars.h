// The editor's configuration variables: the "EditorState." group the editor mirrors, the settings brushes read at each use, and the snapping, selection and preview switches.
#pragma once

#include "Orb/Script/luaConfigVars.h"

namespace EDIT {

// Mirrored by the editor state: read at Reload, written back by the editor when they differ.
extern ORB::LuaInt g_nStateActive;                 // EditorState.Active
extern ORB::LuaInt g_nStateMode;                   // EditorState.Mode
extern ORB::LuaInt g_nStateBrushType;              // EditorState.BrushType
extern ORB::LuaInt g_nStateBrushSize;              // EditorState.BrushSize
extern ORB::LuaInt g_nStateBrushPattern;           // EditorState.BrushPattern
extern ORB::LuaInt g_nStateHorizontalType;         // EditorState.BrushHorizontalTerrainType
extern ORB::LuaInt g_nStateSecHorizontalType;      // EditorState.BrushSecHorizontalTerrainType (read only)
extern ORB::LuaInt g_nStateVerticalType;           // EditorState.BrushVerticalTerrainType
extern ORB::LuaInt g_nStateSecVerticalType;        // EditorState.BrushSecVerticalTerrainType (read only)
extern ORB::LuaInt g_nStateStrength;               // EditorState.BrushStrength
extern ORB::LuaInt g_nStateHeightChange;           // EditorState.BrushHeightChange
extern ORB::LuaInt g_nStateObjectsDensity;         // EditorState.BrushObjectsDensity
extern ORB::LuaStr g_sStateClassList;              // EditorState.ObjClassList
extern ORB::LuaStr g_sStateIgnoreClassList;        // EditorState.ObjIgnoreClassList
extern ORB::LuaStr g_sStateStatusText1;            // EditorState.StatusText1 .. 3
extern ORB::LuaStr g_sStateStatusText2;
extern ORB::LuaStr g_sStateStatusText3;
extern ORB::LuaStr g_sStateStatusIcon1;            // EditorState.StatusIcon1, 2
extern ORB::LuaStr g_sStateStatusIcon2;

// Read by the brushes at each use.
extern ORB::LuaFloat g_fStrengthMultiplier;        // EditorState.BrushStrengthMultiplier
extern ORB::LuaFloat g_fPassabilityThreshold;      // EditorState.PassabilityThreshold
extern ORB::LuaInt g_nClearsForcedPassability;     // EditorState.HeightOperationClearsForcedPassability
extern ORB::LuaInt g_nLimitsToWalkables;           // EditorState.HeightOperationLimitsToWalkables
extern ORB::LuaInt g_nOperationExecuted;           // EditorState.BrushOperationExecuted
extern ORB::LuaInt g_nSnapStepOverride;            // EditorState.SnapStepOverride
extern ORB::LuaInt g_nSnapAngleOverride;           // EditorState.SnapAngleOverride
extern ORB::LuaBool g_bSnappingDisabled;           // EditorSnappingDisabled
extern ORB::LuaBool g_b3DBrushPosEnabled;          // Editor3DBrushPosEnabled
extern ORB::LuaBool g_bStopAfterFirstPlaced;       // editor_sbStopAfterFirstPlaced
extern ORB::LuaStr g_sSelectionIgnoreClasses;      // editor.sBrushesIgnoreClasses
extern ORB::LuaInt g_nDisableGroupSelection;       // gx.DisableGroupSelection
extern ORB::LuaInt g_nRampThreshold;               // gx.EditorRampThreshold, 1/4096

}  // namespace EDIT
