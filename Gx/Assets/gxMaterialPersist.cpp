// Material descriptions: the element reader over the engine's XML parser with its interned keys.
#include "Gx/Assets/gxMaterialPersist.h"

#include <cstdlib>
#include <cstring>

#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

// The element and attribute names, interned once in their established order.
struct Keys {
    // Members are constructed in declaration order, so this list is also the order in which the
    // names are interned; a key inserted in the middle moves the interning of those after it.
    TAV::StrID Material{"Material"}, Materials{"Materials"}, Name{"Name"}, DiffuseMap{"DiffuseMap"},
        NormalMap{"NormalMap"}, CMaskMap{"CMaskMap"}, AmbientOcclusionMap{"AmbientOcclusionMap"}, SIMap{"SIMap"},
        ColorizationMap{"ColorizationMap"}, EnvMap{"EnvMap"}, EnvMaskMap{"EnvMaskMap"}, MTMaskMap{"MTMaskMap"},
        SSMaskMap{"SSMaskMap"}, DissolveMap{"DissolveMap"}, TwoSided{"TwoSided"}, TwoSidedShading{"TwoSidedShading"},
        SunFacingShading{"SunFacingShading"}, ShadowBlob{"ShadowBlob"}, Anisotropic{"Anisotropic"},
        TexScrollTime{"TexScrollTime"}, Opacity{"Opacity"}, ViewDependentOpacity{"ViewDependentOpacity"},
        SelfIllum{"SelfIllum"}, Wind{"Wind"}, NumInstances{"NumInstances"}, CastShadow{"CastShadow"}, Special{"Special"},
        AlphaBlend{"AlphaBlend"}, DepthWrite{"DepthWrite"}, NoDiffuse{"NoDiffuse"}, AlphaTest{"AlphaTest"},
        UOffset{"UOffset"}, VOffset{"VOffset"}, USize{"USize"}, VSize{"VSize"}, Property{"Property"},
        ShaderShadow{"ShaderShadow"}, ShaderNoShadow{"ShaderNoShadow"}, Shader{"Shader"}, DtmDisable{"DtmDisable"},
        Compression{"Compression"}, mc{"mc"}, EnvMapped{"EnvMapped"}, EyeSpecular{"EyeSpecular"},
        SpecularPower{"SpecularPower"}, SpecularPowerRGB{"SpecularPowerRGB"}, MaskedCM{"MaskedCM"},
        GlossColor{"GlossColor"}, FadeRangeMin{"FadeRangeMin"}, FadeRangeMax{"FadeRangeMax"}, Distortion{"Distortion"},
        DepthSmooth{"DepthSmooth"}, StretchFactor1{"StretchFactor1"}, StretchFactor2{"StretchFactor2"},
        UnitLighting{"UnitLighting"}, Colors{"Colors"};
};
const Keys& K()
{
    // Built on the first call, and only once even when several threads arrive together, as C++
    // guarantees for a local static. Later calls hand out the same interned keys.
    static const Keys s_Keys;
    return s_Keys;
}
// The index of a word in the list (exact text), else 0.
int32_t WordIndex(const char* szWord, const char* const* aszWords, int32_t nWords, const int32_t* anValues)
{
    // The two arrays run in parallel and both need nWords entries. With the Special lists, "Decal"
    // matches at i = 2 and gives 2, while "decal" matches nothing because strcmp heeds case, and
    // so gives 0.
    for (int32_t i = 0; i < nWords; ++i)
        if (strcmp(szWord, aszWords[i]) == 0)
            return anValues[i];
    return 0;
}

}  // namespace

// Writes a field only when its attribute is present, so a missing one keeps the default or the
// value of an earlier Property element. Several Property elements under one material therefore add
// up, the later winning where they overlap.
void MaterialPersist::ReadProperties(TAV::IXmlElement* e)
{
    const Keys& k = K();
    auto readInt = [e](TAV::StrID key, int32_t& out) {
        if (e->GetAttribute(key))
            out = e->GetAttributeInt(key);
    };
    auto readFloat = [e](TAV::StrID key, float& out) {
        if (e->GetAttribute(key))
            out = e->GetAttributeFloat(key);
    };
    readInt(k.TwoSided, m_iTwoSided);
    readInt(k.TwoSidedShading, m_iTwoSidedShading);
    readInt(k.SunFacingShading, m_iSunFacingShading);
    readInt(k.ShadowBlob, m_iShadowBlob);
    readInt(k.Anisotropic, m_iAnisotropic);
    readInt(k.TexScrollTime, m_iTexScrollTime);
    readInt(k.Opacity, m_iOpacity);
    readInt(k.ViewDependentOpacity, m_iViewDependentOpacity);
    readInt(k.SelfIllum, m_iSelfIllum);
    readInt(k.Wind, m_iWind);
    readInt(k.NumInstances, m_iNumInstances);
    readInt(k.CastShadow, m_iCastShadow);
    // An unknown word is not the same as a missing attribute: it sets the field back to 0, where a
    // missing attribute leaves it alone. AlphaBlend and Compression below behave alike.
    if (const char* sz = e->GetAttribute(k.Special)) {
        static const char* const s_Words[] = {"None", "Water", "Decal", "Road", "OilSpill", "Cable"};
        static const int32_t s_Values[] = {0, 1, 2, 3, 4, 5};
        m_iSpecial = WordIndex(sz, s_Words, 6, s_Values);
    }
    if (const char* sz = e->GetAttribute(k.AlphaBlend)) {
        static const char* const s_Words[] = {"Blend", "Additive", "AdditiveLight", "Premultiplied", "Glass"};
        static const int32_t s_Values[] = {1, 2, 3, 4, 5};
        m_iAlphaBlend = WordIndex(sz, s_Words, 5, s_Values);
    }
    readInt(k.AlphaTest, m_iAlphaTest);
    readInt(k.DepthWrite, m_iDepthWrite);
    readInt(k.NoDiffuse, m_iNoDiffuse);
    readInt(k.EnvMapped, m_iEnvMapped);
    readFloat(k.UOffset, m_fUOffset);
    readFloat(k.VOffset, m_fVOffset);
    readFloat(k.USize, m_fUSize);
    readFloat(k.VSize, m_fVSize);
    if (e->GetAttribute(k.DtmDisable))
        m_bDtmDisable = e->GetAttributeInt(k.DtmDisable) != 0;
    if (const char* sz = e->GetAttribute(k.Compression)) {
        static const char* const s_Words[] = {"default", "argb", "dxt3"};
        static const int32_t s_Values[] = {0, 1, 2};
        m_iCompression = WordIndex(sz, s_Words, 3, s_Values);
    }
    readInt(k.EyeSpecular, m_iEyeSpecular);
    // Parsed as unsigned decimal because a 32-bit colour can exceed int32_t: "4294967295" becomes
    // 0xFFFFFFFF. Text that does not start with a number gives 0, as does a "0x" prefix, where
    // parsing stops at the x.
    if (const char* sz = e->GetAttribute(k.GlossColor))
        m_uGlossColor = uint32_t(strtoul(sz, nullptr, 10));
    readInt(k.SpecularPower, m_iSpecularPower);
    readInt(k.SpecularPowerRGB, m_iSpecularPowerRGB);
    readInt(k.UnitLighting, m_iUnitLighting);
    readInt(k.FadeRangeMin, m_iFadeRangeMin);
    readInt(k.FadeRangeMax, m_iFadeRangeMax);
    readInt(k.Distortion, m_iDistortion);
    readInt(k.DepthSmooth, m_iDepthSmooth);
    readFloat(k.StretchFactor1, m_fStretchFactor1);
    readFloat(k.StretchFactor2, m_fStretchFactor2);
    readInt(k.MaskedCM, m_iMaskedCM);
    readInt(k.Colors, m_iColors);
}

// Routes one element by its name to the description that m_pCurrent points at. Names that match
// nothing are passed over without an error, so null is the result on each path.
const char* MaterialPersist::OnElement(TAV::IXmlElement* e)
{
    const Keys& k = K();
    const TAV::StrID name = e->GetNameID();
    if (name == k.Material) {
        if (!m_pCurrent) {
            m_pCurrent = this;
        } else {
            // Appended to this reader, not to the current description, so the sub-materials form
            // one flat list even if the elements are nested. Holding them by unique_ptr keeps
            // m_pCurrent valid when the vector grows.
            m_SubMaterials.push_back(std::make_unique<MaterialPersist>());
            m_pCurrent = m_SubMaterials.back().get();
        }
        return nullptr;
    }
    if (!m_pCurrent)
        return nullptr;
    // The order must follow the MaterialMap enum, since the index found here selects the slot in
    // m_asMaps and m_anMapChannels.
    const TAV::StrID aMapKeys[kMaterialMapCount] = {k.DiffuseMap, k.NormalMap, k.CMaskMap, k.ColorizationMap,
                                                     k.EnvMap, k.EnvMaskMap, k.AmbientOcclusionMap, k.SIMap,
                                                     k.MTMaskMap, k.SSMaskMap, k.DissolveMap};
    for (int32_t i = 0; i < kMaterialMapCount; ++i) {
        if (name != aMapKeys[i])
            continue;
        m_pCurrent->m_asMaps[i] = e->GetAttributeString(k.Name);
        // Clamped to the two channels there are: "0" and "-1" give 0, "1" and "3" give 1. Without
        // the attribute the channel stays as it was.
        if (e->GetAttribute(k.mc))
            m_pCurrent->m_anMapChannels[i] = e->GetAttributeInt(k.mc) < 1 ? 0 : 1;
        return nullptr;
    }
    if (name == k.Property) {
        m_pCurrent->ReadProperties(e);
    } else if (name == k.Shader || name == k.ShaderNoShadow) {
        // Shader and ShaderNoShadow share one field, so the later of the two in the document wins.
        if (const char* sz = e->GetAttribute(k.Name))
            m_pCurrent->m_sShader = sz;
    }
    return nullptr;
}

// Closing a material does not bring the previous one back: the last opened Material stays current
// until another opens.
const char* MaterialPersist::OnElementEnd(TAV::IXmlElement*)
{
    return nullptr;
}

// Drives OnElement through the parser and leaves the result in this object. m_pCurrent is not
// reset here, so use a fresh reader for each document; otherwise the next document's first
// Material would become a sub-material.
const char* MaterialPersist::Parse(TAV::RefPtr<TAV::IBlock> pBlock)
{
    TAV::RefPtr<TAV::IXmlParser> pParser;
    TAV::CreateXmlParser(pParser);
    return pParser->Parse(pBlock, this);
}

const char* MaterialPersist::ReadFile(const char* szPath)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (const char* szErr = TAV::FS::Open(pBlock, szPath, TAV::FS::omRead | TAV::FS::omShareRead))
        return szErr;
    return Parse(pBlock);
}

}  // namespace GX
