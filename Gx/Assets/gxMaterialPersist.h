// Material descriptions ("*.cmtl.xml"): a reader that turns the document into plain descriptions with texture names as text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tav/Persist/crXml.h"

namespace GX {

enum MaterialMap : int32_t {
    kMapDiffuse, kMapNormal, kMapCMask, kMapColorization, kMapEnv, kMapEnvMask, kMapAmbientOcclusion, kMapSI, kMapMTMask,
    kMapSSMask, kMapDissolve, kMaterialMapCount
};

// One material description. The reader object is the document's first material; each further
// "Material" element appends a sub-material, which then receives the maps and properties that
// follow it. Elements before the first "Material" are ignored.
class MaterialPersist : public TAV::IXmlReader {
public:
    virtual ~MaterialPersist() = default;
    const char* OnElement(TAV::IXmlElement* pElement) override;
    const char* OnElementEnd(TAV::IXmlElement* pElement) override;

    // Parses a document through the engine's XML parser; its error, null on success.
    const char* Parse(TAV::RefPtr<TAV::IBlock> pBlock);
    const char* ReadFile(const char* szPath);

    std::string m_asMaps[kMaterialMapCount];
    int32_t m_anMapChannels[kMaterialMapCount] = {};  // 0 or 1
    std::vector<std::unique_ptr<MaterialPersist>> m_SubMaterials;
    std::string m_sShader;

    int32_t m_iTwoSided = 0, m_iTwoSidedShading = 0, m_iSunFacingShading = 0, m_iShadowBlob = 0, m_iAnisotropic = 0,
            m_iTexScrollTime = 0;
    int32_t m_iOpacity = 100;
    int32_t m_iViewDependentOpacity = 0, m_iSelfIllum = 0, m_iWind = 0;
    int32_t m_iNumInstances = 1;
    int32_t m_iCastShadow = 0;
    int32_t m_iSpecial = 0;     // "None", "Water", "Decal", "Road", "OilSpill", "Cable"
    int32_t m_iAlphaBlend = 0;  // "Blend" 1, "Additive" 2, "AdditiveLight" 3, "Premultiplied" 4, "Glass" 5
    int32_t m_iAlphaTest = 0;
    int32_t m_iDepthWrite = 1;
    int32_t m_iNoDiffuse = 0, m_iEnvMapped = 0;
    float m_fUOffset = 0.0f, m_fVOffset = 0.0f, m_fUSize = 1.0f, m_fVSize = 1.0f;
    bool m_bDtmDisable = false;
    int32_t m_iCompression = 0;  // "default" 0, "argb" 1, "dxt3" 2
    int32_t m_iEyeSpecular = 0;
    uint32_t m_uGlossColor = 0;
    int32_t m_iSpecularPower = 0, m_iSpecularPowerRGB = 0, m_iUnitLighting = 0, m_iFadeRangeMin = 0, m_iFadeRangeMax = 0,
            m_iDistortion = 0, m_iDepthSmooth = 0;
    float m_fStretchFactor1 = 1.0f, m_fStretchFactor2 = 1.0f;
    int32_t m_iMaskedCM = 0, m_iColors = 0;

private:
    void ReadProperties(TAV::IXmlElement* e);

    // The description the next maps and properties go to; kept per reader, so each document has
    // its own first material.
    MaterialPersist* m_pCurrent = nullptr;
};

}  // namespace GX
