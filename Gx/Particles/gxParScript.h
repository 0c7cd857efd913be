// The particle loader's side of the script protocol: one-value readers, the dynamic parameter records and their readers, bins, and the behaviours' per-thread random generator.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <span>

namespace GX::Particles {

// Every reader calls one global script function on the main script state (the caller holds the
// script lock) through the host's protected call and restores the stack height. A failed call or
// a value of another type returns false and leaves the output untouched.
bool ScriptGetCount(int32_t& nOut);
bool ScriptGetName(int32_t nIndex, TAV::StrID& idOut);
bool ScriptGetNumBehaviors(TAV::StrID system, int32_t& nOut);
bool ScriptReadTopLevelInt(TAV::StrID system, const char* szKey, int32_t& nOut);
bool ScriptReadTopLevelFloat(TAV::StrID system, const char* szKey, float& fOut);
bool ScriptReadTopLevelBool(TAV::StrID system, const char* szKey, bool& bOut);
// Behaviour parameters; nBehavior is 1-based. A string value may be a number (its text).
bool ScriptReadValue(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::StrID& idOut);
bool ScriptReadName(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::StrID& idOut);
bool ScriptReadInt(TAV::StrID system, int32_t nBehavior, const char* szParam, int32_t& nOut);
bool ScriptReadUInt(TAV::StrID system, int32_t nBehavior, const char* szParam, uint32_t& uOut);
bool ScriptReadFloat(TAV::StrID system, int32_t nBehavior, const char* szParam, float& fOut);
bool ScriptReadBool(TAV::StrID system, int32_t nBehavior, const char* szParam, bool& bOut);
// A 2-D script point gives z = TAV::nInvalidZ.
bool ScriptReadPoint(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::Point& ptOut);
bool ScriptReadSubInt(TAV::StrID system, int32_t nBehavior, const char* szParam, const char* szSubKey, int32_t& nOut);
bool ScriptIsParamDynamic(TAV::StrID system, int32_t nBehavior, const char* szParam, bool& bOut);

// The number of custom-data words handed to ApplyDynamicParams: word 0 stands in for the
// object's custom string and is never a parameter; words 1..10 are its custom integers.
inline constexpr size_t kDynamicWords = 11;
using DynamicValues = std::span<const int32_t>;

// A parameter the owning object may drive at run time: index -1 = static; dynamic index k takes
// word 1 + k. The divisor is used by float parameters only.
template <class T>
struct DynamicParam {
    T m_value{};
    int32_t m_index = -1;
    float m_divisor = 1.0f;
};
using DynamicInt = DynamicParam<int32_t>;
using DynamicUInt = DynamicParam<uint32_t>;
using DynamicFloat = DynamicParam<float>;
using DynamicPoint = DynamicParam<TAV::Vec3f>;

// Reports a bad definition as a script error of the loading call (the host's report).
void ReportBadDefinition(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// The dynamic protocol: asks whether the parameter is dynamic, then reads either its index or
// its static value. False (the record kept) when a call fails, or when the dynamic index would
// take words outside the object's values (reported with the system's name).
bool ReadDynamicInt(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicInt& param);
bool ReadDynamicUInt(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicUInt& param);
// The static value is the integer divided by the record's divisor.
bool ReadDynamicFloat(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicFloat& param);
// The static value is a script point × 0.01 (metres); an invalid z reads as 0.
bool ReadDynamicPoint(TAV::StrID system, int32_t nBehavior, const char* szParam, DynamicPoint& param);

// A script point × 0.01, an invalid z taken as 0; false (vOut kept) when the read fails.
bool ReadPointScaled(TAV::StrID system, int32_t nBehavior, const char* szParam, TAV::Vec3f& vOut);
// The integer / fDivisor; false (fOut kept) when the read fails.
bool ReadIntScaled(TAV::StrID system, int32_t nBehavior, const char* szParam, float fDivisor, float& fOut);
bool ReadSubIntScaled(TAV::StrID system, int32_t nBehavior, const char* szParam, const char* szSubKey, float fDivisor,
                      float& fOut);
// A boolean as uFlag or 0; false (uOut kept) when the read fails.
bool ReadFlag(TAV::StrID system, int32_t nBehavior, const char* szParam, uint32_t uFlag, uint32_t& uOut);
// The bin set of a text: bit ((c - 'A') & 31) per character, so 'a' folds onto 'A'.
uint32_t BinsOfText(const char* sz);
// The bins parameter; 0 when the read fails.
uint32_t ReadBins(TAV::StrID system, int32_t nBehavior, const char* szParam);

// Taking dynamic values: a parameter whose words lie outside values (or that is static) keeps
// its value. Floats read their word signed.
void ApplyDynamic(DynamicInt& param, DynamicValues values);
void ApplyDynamic(DynamicUInt& param, DynamicValues values);
void ApplyDynamic(DynamicFloat& param, DynamicValues values);
void ApplyDynamic(DynamicPoint& param, DynamicValues values);
// The same for each parameter in turn.
template <class... Params>
void ApplyDynamicEach(DynamicValues values, Params&... params)
{
    (ApplyDynamic(params, values), ...);
}

// The generator behaviours draw from: one per thread, of the process generator's kind, seeded
// from the process generator on first use (frame building runs on several threads).
TAV::IRandomGenerator& Random();
// Reseeds the calling thread's generator (tests, deterministic replays).
void SeedRandom(int32_t nSeed);
// A uniform fraction 0 <= u < 1 in steps of 2^-20.
float RandomFraction();

}  // namespace GX::Particles
