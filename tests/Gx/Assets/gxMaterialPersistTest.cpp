// Tests of the material description reader: materials and sub-materials, maps with their channels, properties and their defaults.
#include "Gx/Assets/gxMaterialPersist.h"

#include <gtest/gtest.h>

#include "Tav/FS/fsBlock.h"

namespace {

// Puts the text into a memory block of exactly its length and parses that. No terminator is
// copied, so the reader has to go by the size of the block.
const char* Parse(GX::MaterialPersist& m, const std::string& sXml)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    EXPECT_EQ(pBlock->SetSize(uint32_t(sXml.size())), nullptr);
    memcpy(pBlock->GetData(), sXml.data(), sXml.size());
    return m.Parse(pBlock);
}

TEST(gxMaterialPersist, DefaultsOfADescription)
{
    GX::MaterialPersist m;
    ASSERT_EQ(Parse(m, "<Materials><Material/></Materials>"), nullptr);
    EXPECT_EQ(m.m_iOpacity, 100);
    EXPECT_EQ(m.m_iDepthWrite, 1);
    EXPECT_EQ(m.m_fUSize, 1.0f);
    EXPECT_EQ(m.m_fVSize, 1.0f);
    EXPECT_EQ(m.m_iNumInstances, 1);
    EXPECT_EQ(m.m_fStretchFactor1, 1.0f);
    EXPECT_EQ(m.m_fStretchFactor2, 1.0f);
    EXPECT_EQ(m.m_iSpecial, 0);
    EXPECT_FALSE(m.m_bDtmDisable);
    EXPECT_TRUE(m.m_SubMaterials.empty());
}

// The first Material fills the reader itself and the second becomes an entry of m_SubMaterials.
// The map before any Material leaves no trace, as rock.dds takes the slot.
TEST(gxMaterialPersist, SubMaterialsTakeWhatFollowsThem)
{
    GX::MaterialPersist m;
    ASSERT_EQ(Parse(m, R"(<Materials>
        <DiffuseMap Name="early.dds"/>
        <Material>
            <DiffuseMap Name="rock.dds" mc="5"/>
            <NormalMap Name="rock_n.dds" mc="-2"/>
            <DissolveMap Name="gone.dds"/>
            <DissolveMap/>
            <Property Opacity="50" UOffset="0,5" AlphaBlend="Additive" Special="Cable" GlossColor="4294967295"/>
            <ShaderNoShadow Name="mesh-phong"/>
            <ShaderShadow Name="shadow-only"/>
        </Material>
        <Material>
            <SIMap Name="sub_si.dds" mc="1"/>
            <Property AlphaBlend="additive" Special="Bridge" DtmDisable="3" Compression="dxt3" VSize="2.25"/>
            <Shader Name="water-object"/>
        </Material>
    </Materials>)"), nullptr);
    EXPECT_EQ(m.m_asMaps[GX::kMapDiffuse], "rock.dds");
    // Channels are limited to 0 and 1: mc="5" becomes 1 and mc="-2" becomes 0.
    EXPECT_EQ(m.m_anMapChannels[GX::kMapDiffuse], 1);
    EXPECT_EQ(m.m_asMaps[GX::kMapNormal], "rock_n.dds");
    EXPECT_EQ(m.m_anMapChannels[GX::kMapNormal], 0);
    // The second DissolveMap has no Name and clears the name set by the first.
    EXPECT_EQ(m.m_asMaps[GX::kMapDissolve], "");
    EXPECT_EQ(m.m_asMaps[GX::kMapSI], "");
    EXPECT_EQ(m.m_iOpacity, 50);
    // A comma is accepted as the decimal sign, so "0,5" reads as 0.5.
    EXPECT_EQ(m.m_fUOffset, 0.5f);
    EXPECT_EQ(m.m_iAlphaBlend, 2);
    EXPECT_EQ(m.m_iSpecial, 5);
    // 4294967295 does not fit a signed 32-bit integer, so the colour must be read as unsigned.
    EXPECT_EQ(m.m_uGlossColor, 0xFFFFFFFFu);
    // ShaderNoShadow sets the shader, and the ShaderShadow after it must not replace it.
    EXPECT_EQ(m.m_sShader, "mesh-phong");
    EXPECT_FALSE(m.m_bDtmDisable);

    ASSERT_EQ(m.m_SubMaterials.size(), 1u);
    const GX::MaterialPersist& sub = *m.m_SubMaterials[0];
    EXPECT_EQ(sub.m_asMaps[GX::kMapSI], "sub_si.dds");
    EXPECT_EQ(sub.m_anMapChannels[GX::kMapSI], 1);
    EXPECT_EQ(sub.m_asMaps[GX::kMapDiffuse], "");
    // Values are matched by case: "Additive" gave 2 above, "additive" falls back to 0. The unknown
    // Special "Bridge" gives 0 as well.
    EXPECT_EQ(sub.m_iAlphaBlend, 0);
    EXPECT_EQ(sub.m_iSpecial, 0);
    EXPECT_TRUE(sub.m_bDtmDisable);
    EXPECT_EQ(sub.m_iCompression, 2);
    EXPECT_EQ(sub.m_fVSize, 2.25f);
    // A sub-material starts from the defaults and takes nothing from the first material, whose
    // opacity is 50.
    EXPECT_EQ(sub.m_iOpacity, 100);
    EXPECT_EQ(sub.m_sShader, "water-object");
}

// Which Material counts as the first must be remembered per reader. If it were shared, b, parsed
// while a is alive, or c, parsed after b is gone, would put its Material among the sub-materials
// and leave its own m_iWind unset.
TEST(gxMaterialPersist, EachReaderHasItsOwnFirstMaterial)
{
    const std::string sDoc = R"(<Material><Property Wind="2"/></Material>)";
    GX::MaterialPersist a;
    ASSERT_EQ(Parse(a, sDoc), nullptr);
    {
        GX::MaterialPersist b;
        ASSERT_EQ(Parse(b, sDoc), nullptr);
        EXPECT_EQ(b.m_iWind, 2);
        EXPECT_TRUE(b.m_SubMaterials.empty());
    }
    GX::MaterialPersist c;
    ASSERT_EQ(Parse(c, sDoc), nullptr);
    EXPECT_EQ(c.m_iWind, 2);
    EXPECT_TRUE(c.m_SubMaterials.empty());
    EXPECT_TRUE(a.m_SubMaterials.empty());
}

}  // namespace
