// Script functions on text, numbers and colours: the Utf8 table, fixed-point number conversions, number-list encoding, gamma conversion, the brightness slider, the protected call and the debug prints.
#pragma once

#include "lauxlib.h"

#include <cstdint>
#include <string>

struct lua_State;

namespace ORB {

// The lines this file adds to g_EngineExportFuncs and g_EntityExportFuncs; the script functions
// they bind are described below by name.
extern const luaL_Reg g_TextFunctionsExports[];
extern const luaL_Reg g_TextFunctionsEntityExports[];

// Whether a printf format is safe to apply to one double: literal text, "%%" and at most one
// conversion %[-+ #0][width][.precision](f|e|g|E|G). Anything else (%s, %n, %d, '*' widths,
// length modifiers, a second conversion) would read or write what the call never passed.
bool IsSingleFloatFormat(const char* szFormat);

// value × scale in single precision, truncated toward zero (NaN 0, saturated at the int32 ends).
int32_t ScaleToInt(double dValue, int32_t nScale);

// c' = trunc(pow(c / maximum, e) × maximum) in single precision for red, green and blue, alpha
// kept; e raised to the power nRepeat when that is above 1.
uint32_t ConvertColor(uint32_t uColor, int32_t nMaximum, int32_t nRepeat, float fExponent);

// The brightness slider: each 1000 steps halve the brightness (1000 neutral).
int32_t SliderPosFromBrightness(int32_t nBrightness);
int32_t BrightnessFromSliderPos(int32_t nSlider);

// The count, then each value, as little-endian 32-bit integers.
std::string EncodeNumbers(const int32_t* pValues, uint32_t uCount);

int l_RFindChar(lua_State* L);

int l_EncodeNumbersToString(lua_State* L, const char* szLabel);
int l_StringToNumber(lua_State* L, const char* szLabel);
int l_NumberToString(lua_State* L, const char* szLabel);
int l_ColorSRGB2Lin(lua_State* L);
int l_ColorLin2SRGB(lua_State* L);
int l_CalcSliderPosFromBrightness(lua_State* L, const char* szLabel);
int l_CalcBrightnessFromSliderPos(lua_State* L, const char* szLabel);
int l_procall(lua_State* L);
int l_DebugPrint(lua_State* L, const char* szLabel);
int l_LogOnlyPrint(lua_State* L);

// Creates the global table Utf8 (len, Advance, GetCharPos, IsAlpha, rfind_char).
void LuaRegisterUtf8Table(lua_State* L);

}  // namespace ORB
