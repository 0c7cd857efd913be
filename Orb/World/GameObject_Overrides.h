// Object property overrides packed into the custom-data integers.
#pragma once

#include "Orb/World/GameObject_Appearance.h"
#include <string>

namespace ORB {

struct GameObjectOverrides : GameObjectAppearance {
    // Property overrides packed into the custom-data integers (deposition, z clip, alpha
    // reference, particle system). Getters give the fixed defaults for unset bytes.
    int32_t GetCustomData(int nIndex) const;
    bool SetCustomData(int nIndex, int32_t nValue);
    TAV::StrID GetParSystem();
    bool SetParSystem(TAV::StrID name);
    // Value 2 and the type's name ("None" for an empty entry).
    int32_t GetDepositionType(std::string& name);
    void SetDepositionType(const char* szName);
    int32_t GetDepositionScale();
    void SetDepositionScale(int32_t nScale);
    TAV::Point GetDepositionAxis();
    void SetDepositionAxis(const TAV::Point& axis);
    void GetDepositionFade(int32_t& nStart, int32_t& nEnd, int32_t& nCurve);
    void SetDepositionFade(int32_t nStart, int32_t nEnd, int32_t nCurve);
    void GetDepositionAlpha(int32_t& nStart, int32_t& nEnd);
    void SetDepositionAlpha(int32_t nStart, int32_t nEnd);
    void GetDepositionNoise(int32_t& nScale, int32_t& nStart, int32_t& nEnd, int32_t& nCurve);
    void SetDepositionNoise(int32_t nScale, int32_t nStart, int32_t nEnd, int32_t nCurve);
    int32_t GetZClip();
    void SetZClip(int32_t nValue);
    int32_t GetAlphaRef(int32_t nTime);
    void SetAlphaRef(int32_t nValue, int32_t nDuration);
};

}  // namespace ORB
