// Shadow bias classes: the named depth-bias records of the script table "ShadowBias", their assignment to game classes and the lookup the render queue and shadow passes use.
#pragma once

#include <string>
#include <vector>

#include "Orb/Script/luaClassManager.h"

struct lua_State;

namespace GX {

struct ShadowBiasClass {
    std::string m_sName;  // compared without regard to case
    float m_fSSSB = 0.0f;  // single-sided casters: slope-scaled bias
    float m_fSSDB = 0.0f;  // depth bias
    float m_fSSRB = 0.0f;  // kept, not used by the renderer
    float m_fTSSB = 0.0f;  // two-sided casters: slope-scaled bias
    float m_fTSDB = 0.0f;  // depth bias
    float m_fTSRB = 0.0f;
    int32_t m_nFaces = 0;  // 0 all, 1 back, 2 front
};

class IShadowBias {
public:
    virtual ~IShadowBias() = default;
    // Rebuilds the class list and the game classes' assignment.
    virtual void Init() = 0;
    // Reads every class's values from the script table.
    virtual void LoadValues() = 0;
    // Record nIndex; record 0 (the default class) for an index out of range.
    virtual const ShadowBiasClass& GetClass(int32_t nIndex) = 0;
};

// Class 0 is the default class, class 1 the terrain class; both exist after Init.
class ShadowBias : public IShadowBias {
public:
    // The main script state is the one Init and LoadValues read; null reads nothing.
    explicit ShadowBias(lua_State* L = nullptr) : m_L(L) {}
    void Init() override;
    void LoadValues() override;
    const ShadowBiasClass& GetClass(int32_t nIndex) override;
    // Exactly "Default" (faces entry 2) and "Terrain" (0.75, 0, 0.01; faces entry 1).
    void ResetToDefaults();
    int32_t GetClassCount() const { return int32_t(m_Classes.size()); }
    // The index of the last record of that name (case ignored); -1 none.
    int32_t FindClass(const char* szName) const;

    std::vector<ShadowBiasClass> m_Classes;
    std::vector<int32_t> m_Faces;  // the faces value LoadValues last parsed, per record

private:
    void SwapClasses(int32_t a, int32_t b);
    lua_State* m_L;
};

// Fills the game classes' bias-class index from their ShadowBias property.
class SB_ClassEnum : public ORB::IClassEnum {
public:
    explicit SB_ClassEnum(ShadowBias* pBias) : m_pBias(pBias) {}
    void Visit(TAV::StrID cls) override;
    ShadowBias* m_pBias;
};

// The engine's shadow-bias object; null until the engine sets it.
IShadowBias* GetShadowBias();
void SetShadowBias(IShadowBias* pBias);

}  // namespace GX
