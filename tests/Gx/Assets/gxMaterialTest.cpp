// Tests of material records and the loading of material libraries: field offsets, the five format errors, string checks and name lookups.
#include "Gx/Assets/gxMaterial.h"

#include <gtest/gtest.h>

#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/AssetFiles.h"
#include "support/AssetFolderFixture.h"
#include "support/TempFolder.h"
#include "support/TextureFixture.h"
#include "Orb/Script/luaConfigVars.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

using TEST::Bytes;

// Writes the three files of a library into the test folder and loads them with a fix-up that notes
// what it was given. Tests compare m_Fixed to see which records reached the fix-up, in what order
// and with which strings.
class gxMaterial : public TEST::FolderFSFixture {
protected:
    void Write(const std::string& sName, const Bytes& b) { m_Dir.WriteFile(sName, TEST::AsString(b)); }
    // A library "lib.cmtlbin" of the given files.
    void WriteLibrary(const Bytes& table, const Bytes& materials, const Bytes& strings)
    {
        Write("lib.cmtlbin", table);
        Write("lib.cmtlbin.materials", materials);
        Write("lib.cmtlbin.strings", strings);
    }
    // Loads "lib.cmtlbin", recording what the fix-up saw.
    const char* Load(GX::MaterialLibrary& lib)
    {
        // Emptied on each load, so a test that loads in a loop sees only the records of the last
        // call.
        m_Fixed.clear();
        // Stands in for the real fix-up and turns a record into one line: name, kind and the ten
        // slots, with "-" for a null string. It also sets m_idName from the name, but leaves the
        // texture slots alone, which lets a test look at the raw offsets.
        return GX::MaterialManager::LoadLibrary(lib, "lib.cmtlbin", [this](GX::Material& m, const GX::MaterialStrings& s) {
            std::string sLine = std::string(s.m_szName) + "|" + (s.m_szKind ? s.m_szKind : "-");
            for (int i = 0; i < GX::kMaterialSlotCount; ++i)
                sLine += std::string("|") + (s.m_aszTextures[i] ? s.m_aszTextures[i] : "-");
            m_Fixed.push_back(sLine);
            m.m_idName = TAV::StrID(s.m_szName);
        });
    }

    std::vector<std::string> m_Fixed;
};

// These are the values of a record built in code. A record from a file overwrites them, even with
// zeros.
TEST_F(gxMaterial, DefaultsOfARecord)
{
    const GX::Material m;
    for (int32_t t : m.m_aTextures)
        EXPECT_EQ(t, -1);
    EXPECT_EQ(m.m_uFlags, 0xAu);
    EXPECT_EQ(m.m_iOpacity, 100);
    EXPECT_EQ(m.m_iNumInstances, 1);
    EXPECT_EQ(m.m_fUSize, 1.0f);
    EXPECT_EQ(m.m_fVSize, 1.0f);
    EXPECT_EQ(m.m_fTexDistanceScale, 1.0f);
    EXPECT_EQ(m.m_fStretchFactor1, 1.0f);
    EXPECT_EQ(m.m_fStretchFactor2, 1.0f);
    EXPECT_TRUE(m.m_idName.IsEmpty());
}

// Patches known bytes into a record and checks in which field each one arrives. The values differ
// from each other, so a field read from the wrong offset shows up.
TEST_F(gxMaterial, RecordsDecodeFieldByField)
{
    std::vector<int32_t> offs;
    const Bytes strings = TEST::MakeStrings({"rock.cmtl.xml", "mesh-phong", "rock.dds", "rock_n.dds", "sub.cmtl.xml"}, &offs);
    Bytes r0 = TEST::MaterialRecord(offs[0], offs[1], {offs[2], offs[3], -1, -1, -1, -1, -1, -1, offs[2]});
    // The defines are 64 bits stored low word first: 0x11223344 at 44 and 0x55667788 at 48 read
    // back as 0x5566778811223344.
    TEST::SetLE32(r0, 44, 0x11223344);
    TEST::SetLE32(r0, 48, 0x55667788);
    // Two 16-bit fields share these four bytes. The low half 0xAAAA is m_uOpDefines and the high
    // half 0xBBBB is m_uPlatformDefines.
    TEST::SetLE32(r0, 60, 0xBBBBAAAA);
    TEST::SetLE32(r0, 88, 0x40002);
    TEST::SetLE32(r0, 96, 7);
    TEST::SetLE32(r0, 140, 1);
    const float fStretch = 2.5f, fGloss = 0.25f;
    memcpy(&r0[164], &fStretch, 4);
    memcpy(&r0[84], &fGloss, 4);
    const Bytes r1 = TEST::MaterialRecord(offs[4]);
    // A tail shorter than a record is ignored.
    Bytes materials = TEST::MakeMaterials({r0, r1});
    materials.resize(materials.size() + 100, 0xEE);
    // Two records have the indices 0 and 1, so the value 2 of bad.cmtl.xml is the first one out of
    // range.
    WriteLibrary(TEST::MakeSSV({{"rock.cmtl.xml", 0}, {"bad.cmtl.xml", 2}}), materials, strings);

    GX::MaterialLibrary lib;
    ASSERT_EQ(Load(lib), nullptr) << TAV::GetThreadErrorText();
    ASSERT_EQ(lib.m_uMaterialCount, 2u);
    EXPECT_TRUE(lib.m_bFixedUp);
    EXPECT_EQ(m_Fixed, (std::vector<std::string>{"rock.cmtl.xml|mesh-phong|rock.dds|rock_n.dds|-|-|-|-|-|-|rock.dds|-",
                                                  "sub.cmtl.xml|-|-|-|-|-|-|-|-|-|-|-"}));
    const GX::Material* p = lib.Find("rock.cmtl.xml");
    // Find returns a pointer into the library's own array, so it is good only as long as the
    // library is.
    ASSERT_EQ(p, &lib.m_pMaterials[0]);
    EXPECT_EQ(p->m_idName, TAV::StrID("rock.cmtl.xml"));
    EXPECT_EQ(p->m_uDefines, 0x5566778811223344ull);
    EXPECT_EQ(p->m_uOpDefines, 0xAAAA);
    EXPECT_EQ(p->m_uPlatformDefines, 0xBBBB);
    EXPECT_EQ(p->m_uFlags, 0x40002u);
    EXPECT_EQ(p->m_iNumInstances, 7);
    EXPECT_EQ(p->m_iNumSubMaterials, 1);
    EXPECT_EQ(p->m_GlossColor[3], 0.25f);
    EXPECT_EQ(p->m_fStretchFactor2, 2.5f);
    // The record holds 0 here and the constructor sets 1, so this shows that the stored value
    // wins.
    EXPECT_EQ(p->m_fStretchFactor1, 0.0f);
    // The slots still hold what the fix-up left: here the string offsets.
    EXPECT_EQ(p->m_aTextures[1], offs[3]);
    // A value past the records is not found; nor is a name of another case.
    EXPECT_EQ(lib.Find("bad.cmtl.xml"), nullptr);
    EXPECT_EQ(lib.Find("Rock.cmtl.xml"), nullptr);
    EXPECT_EQ(lib.Find(nullptr), nullptr);
}

// The magic and the version, four bytes each, are a complete file. Loading must succeed with a
// count of 0 and never call the fix-up.
TEST_F(gxMaterial, EightByteRecordsFileGivesNoRecords)
{
    WriteLibrary(TEST::MakeSSV({}), TEST::MakeMaterials({}), TEST::MakeStrings({}));
    GX::MaterialLibrary lib;
    ASSERT_EQ(Load(lib), nullptr);
    EXPECT_EQ(lib.m_uMaterialCount, 0u);
    EXPECT_TRUE(m_Fixed.empty());
}

TEST_F(gxMaterial, FormatErrors)
{
    std::vector<int32_t> offs;
    const Bytes strings = TEST::MakeStrings({"a.cmtl.xml", "k"}, &offs);
    const Bytes table = TEST::MakeSSV({{"a.cmtl.xml", 0}});
    const Bytes materials = TEST::MakeMaterials({TEST::MaterialRecord(offs[0], offs[1])});
    // Takes a copy and changes one byte, so the valid files stay usable for the other cases.
    auto with = [](Bytes b, size_t uAt, uint8_t v) {
        b[uAt] = v;
        return b;
    };
    // Puts a good record in front of the one under test, so the error has to name material 1. As
    // m_Fixed must still be empty afterwards, the strings of all records have to be checked before
    // the first one is fixed up.
    auto record = [&](int32_t nName, int32_t nKind, std::vector<int32_t> textures) {
        return TEST::MakeMaterials({TEST::MaterialRecord(offs[0], offs[1]), TEST::MaterialRecord(nName, nKind, textures)});
    };
    // Offsets count from behind the 8-byte header of the strings file, so its size less 8 is the
    // first offset outside.
    const int32_t nPast = int32_t(strings.size() - 8);
    struct Case {
        const char* szName;
        Bytes table, materials, strings;
        std::string sText;
    };
    // An offset of -1 means no string, while -2 is an error. Five bytes of a records file hold the
    // magic but not the whole version, so that case reports the version. With the last byte of the
    // strings cut off, "k" has no end; record 0 already uses it as its kind, which is why that
    // message names material 0.
    const Case cases[] = {
        {"SSV magic", with(table, 0, 'X'), materials, strings, "Failed parsing of materials SSV lib.cmtlbin"},
        {"SSV count past the file", with(table, 9, 1), materials, strings, "Failed parsing of materials SSV lib.cmtlbin"},
        {"records magic", table, with(materials, 0, 'X'), strings, "Invalid header of materials file lib.cmtlbin.materials"},
        {"records version", table, with(materials, 4, 1), strings,
         "Unsupported version of materials file lib.cmtlbin.materials"},
        {"records cut", table, Bytes{'S', 'L', 'T', 'M', 2}, strings,
         "Unsupported version of materials file lib.cmtlbin.materials"},
        {"strings magic", table, materials, with(strings, 1, 'X'),
         "Invalid header of materials strings file lib.cmtlbin.strings"},
        {"strings version", table, materials, with(strings, 4, 3), "Unsupported version of materials strings lib.cmtlbin.strings"},
        {"name past the strings", table, record(nPast, -1, {}), strings,
         "String offset outside the strings of material 1 of lib.cmtlbin.materials"},
        {"kind negative", table, record(offs[0], -2, {}), strings,
         "String offset outside the strings of material 1 of lib.cmtlbin.materials"},
        {"texture past the strings", table, record(offs[0], -1, {-1, -1, -1, -1, -1, -1, -1, -1, -1, nPast + 5}), strings,
         "String offset outside the strings of material 1 of lib.cmtlbin.materials"},
        {"name without its terminator", table, record(offs[1], -1, {}),
         Bytes(strings.begin(), strings.end() - 1),
         "String offset outside the strings of material 0 of lib.cmtlbin.materials"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        WriteLibrary(c.table, c.materials, c.strings);
        GX::MaterialLibrary lib;
        EXPECT_EQ(Load(lib), TAV::g_szErrInvalidFormat);
        // The returned pointer tells only the class of error; the file and the record are named in
        // the thread's error text.
        EXPECT_EQ(std::string(TAV::GetThreadErrorText()), std::string("Invalid Format -> ") + c.sText);
        // Nothing was fixed up, and what was read is kept for the caller to free.
        EXPECT_TRUE(m_Fixed.empty());
        EXPECT_FALSE(lib.m_bFixedUp);
        EXPECT_NE(lib.m_pNameTable, nullptr);
    }
}

// A missing file must be told apart from a malformed one. First the table itself is absent and
// nothing is kept. Then the table is there but its records file is not: the error is still not the
// format error, and the table that was read stays in the library.
TEST_F(gxMaterial, MissingFilesGiveTheFileSystemsError)
{
    GX::MaterialLibrary lib;
    EXPECT_NE(Load(lib), nullptr);
    EXPECT_EQ(lib.m_pNameTable, nullptr);
    Write("lib.cmtlbin", TEST::MakeSSV({}));
    const char* szErr = Load(lib);
    EXPECT_NE(szErr, nullptr);
    EXPECT_NE(szErr, TAV::g_szErrInvalidFormat);
    // The same library object is loaded a second time after its failure, and the table it read
    // stays with it.
    EXPECT_NE(lib.m_pNameTable, nullptr);
}

// The fix-up a loaded record goes through, on records built in code.
TEST(gxMaterialFixup, FlagsDefinesAndInstances)
{
    GX::MaterialStrings strings;
    strings.m_szName = "a.cmtl.xml";
    strings.m_szKind = "mesh-phong";
    // Each row gives the fields of a record before the fix-up, the define string expected from
    // them, and the flags left afterwards.
    struct Case {
        const char* szName;
        uint32_t uFlags;
        int32_t nSpecial, nBlend;
        float fDepthSmooth;
        const char* szDefines;
        uint32_t uFlagsAfter;
    } cases[] = {
        {"nothing", 0, 0, 0, 0.0f, "", 0},
        {"all four flag defines in order", 0x400000 | 0x4000 | 0x1000000, 0, 1, 0.5f,
         "|SUNFACINGSHADING|MASKED_CM|DEPTHSMOOTH|SHADOWBLOB", 0x400000 | 0x4000 | 0x1000000},
        {"depth smoothing only when blended", 0, 0, 0, 0.5f, "", 0},
        {"decal drops op flags 3 and 9", 0x8 | 0x200 | 0x1, 2, 0, 0.0f, "|DECAL", 0x1},
        {"road", 0x8, 3, 0, 0.0f, "|ROAD", 0},
        {"reserved op bits always go", 0x80000 | 0x2000000 | 0x8, 0, 0, 0.0f, "", 0x8},
    };
    // A flag can be dropped because of m_iSpecial or in every case. 0x8 survives with special 0 in
    // the last row but goes with 2 and 3, while 0x80000 and 0x2000000 go even with special 0.
    // DEPTHSMOOTH needs both a range and a blend mode: 0.5 with blend 0 gives nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::Material m;
        m.m_uFlags = c.uFlags;
        m.m_iSpecial = c.nSpecial;
        m.m_iBlend = c.nBlend;
        m.m_fDepthSmoothRange = c.fDepthSmooth;
        GX::FixupMaterial(m, strings);
        EXPECT_STREQ(m.m_idDefines.c_str(), c.szDefines);
        EXPECT_EQ(m.m_uFlags, c.uFlagsAfter);
        EXPECT_STREQ(m.m_idName.c_str(), "a.cmtl.xml");
        EXPECT_STREQ(m.m_idKind.c_str(), "mesh-phong");
    }

    // Alpha test sets its define; without COLORIZATION the colour count and the high word go.
    GX::Material m;
    m.m_uFlags = 0x2;
    // Bits 30 and 31 hold the colour count, and 0x1234 is put in the high word. Both are cleared
    // here, bit 0 stays and flag 0x2 adds 0x10000, which leaves 0x10001.
    m.m_uDefines = 0xC0000001ull | (0x1234ull << 32);
    m.m_aTextures[GX::kSlotSSMask] = 40;  // a texture name in the SSMask slot is never used
    // The kind is left null, which must give an empty id and not an error.
    GX::MaterialStrings noKind;
    noKind.m_szName = "b";
    GX::FixupMaterial(m, noKind);
    EXPECT_EQ(m.m_uDefines, 0x10001ull);
    EXPECT_EQ(m.m_aTextures[GX::kSlotSSMask], -1);
    EXPECT_TRUE(m.m_idKind.IsEmpty());
    GX::Material colorised;
    colorised.m_uFlags = 0;
    // Bit 0x800 is COLORIZATION. With it the colour count and the high word are kept, and with
    // flags 0 no alpha test define is added, so the value comes through unchanged.
    colorised.m_uDefines = 0xC0000800ull | (0x1234ull << 32);
    GX::FixupMaterial(colorised, noKind);
    EXPECT_EQ(colorised.m_uDefines, 0xC0000800ull | (0x1234ull << 32));
}

// The count is cut to the cap first, and the instancing define depends on the result: 40 under a
// cap of 16 becomes 16 and sets it, but 40 under a cap of 1 becomes 1 and does not. Counts of 0
// and -3 pass through as they are.
TEST(gxMaterialFixup, InstancesAreClampedToTheCap)
{
    struct Case {
        int32_t nCap, nInstances, nAfter;
        bool bInstancing;
    } cases[] = {
        {1000, 0, 0, false}, {1000, -3, -3, false}, {1000, 1, 1, false},
        {1000, 5000, 1000, true}, {16, 40, 16, true}, {1, 40, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nCap << " " << c.nInstances);
        // The cap is a global that FixupMaterial reads, so it must be set before the call.
        GX::g_nInstanceCap = c.nCap;
        GX::Material m;
        m.m_iNumInstances = c.nInstances;
        GX::MaterialStrings s;
        s.m_szName = "m";
        GX::FixupMaterial(m, s);
        EXPECT_EQ(m.m_iNumInstances, c.nAfter);
        EXPECT_EQ((m.m_uGeomDefines & GX::kGeomInstancing) != 0, c.bInstancing);
    }
    // Puts the shared cap back for the tests that run later. The loop uses EXPECT checks, which do
    // not return, so this line is reached even after a failure.
    GX::g_nInstanceCap = 1000;
}

TEST(gxMaterialFixup, MaxInstanceCapVariable)
{
    ORB::LuaVar* pVar = ORB::FindLuaVar("gx.MaxInstanceCap");
    ASSERT_NE(pVar, nullptr);
    lua_State* L = luaL_newstate();
    // The order matters, as each value meets the cap left by the one before. 16, 1 and 32 are
    // taken. Then 0, 1000 and 33 leave 32 in place; for 0 this shows that the old cap is kept and
    // the value is not raised to 1.
    for (auto [nValue, nCap] : {std::pair{16, 16}, {1, 1}, {32, 32}, {0, 32}, {1000, 32}, {33, 32}}) {
        SCOPED_TRACE(nValue);
        lua_pushinteger(L, nValue);
        // Set reads the value from the top of the Lua stack and returns true even when the value
        // leaves the cap unchanged, so its result does not tell whether the cap moved. The pop
        // below keeps the stack level.
        ASSERT_TRUE(pVar->Set(L, -1));
        lua_pop(L, 1);
        EXPECT_EQ(GX::g_nInstanceCap, nCap);
    }
    lua_close(L);
    // Written directly, because the variable does not accept 1000.
    GX::g_nInstanceCap = 1000;
}

// A slot whose map is not in the defines has channel -1, and so has 10, the first index past the
// ten slots. The other answers are 0 or 1 and come from the bits of m_uDefines alone; no texture
// is set in this record.
TEST(gxMaterialFixup, SlotChannels)
{
    GX::Material m;
    m.m_uDefines = 0x1 | 0x100000 | 0x4 | 0x80000;
    EXPECT_EQ(GX::GetMaterialSlotChannel(m, GX::kSlotDiffuse), 0);
    EXPECT_EQ(GX::GetMaterialSlotChannel(m, GX::kSlotNormal), 1);
    EXPECT_EQ(GX::GetMaterialSlotChannel(m, GX::kSlotEnvMask), 1);
    EXPECT_EQ(GX::GetMaterialSlotChannel(m, GX::kSlotGloss), -1);
    EXPECT_EQ(GX::GetMaterialSlotChannel(m, GX::kSlotDissolve), -1);
    EXPECT_EQ(GX::GetMaterialSlotChannel(m, 10), -1);
    m.m_iNumSubMaterials = 2;
    // The record itself counts too: 1 + 2 sub-materials = 3.
    EXPECT_EQ(GX::GetMaterialRecordCount(m), 3);
}

// The manager over the libraries of "BinAssets/".
class gxMaterialManager : public gxMaterial {
protected:
    // Writes a complete library under "BinAssets/", where LoadAll looks. The two side files must
    // carry the full name of the table plus their own ending, or the library cannot be loaded.
    void WriteLibraryAt(const std::string& sName, const std::vector<std::string>& names)
    {
        const TEST::MaterialLibraryFiles files = TEST::MakeMaterialLibrary(names);
        Write("BinAssets/" + sName, files.table);
        Write("BinAssets/" + sName + ".materials", files.materials);
        Write("BinAssets/" + sName + ".strings", files.strings);
    }
};

TEST_F(gxMaterialManager, FindMaterialAcrossLibraries)
{
    WriteLibraryAt("one.cmtlbin", {"shared.cmtl.xml", "one.cmtl.xml"});
    WriteLibraryAt("two.cmtlbin", {"shared.cmtl.xml", "two.cmtl.xml"});
    Write("BinAssets/broken.cmtlbin", TEST::MakeSSV({{"broken.cmtl.xml", 0}}));  // no side files
    GX::MaterialManager manager;
    manager.LoadAll(0);
    // The library without side files is left out and does not stop the others from loading.
    ASSERT_EQ(manager.m_Libraries.size(), 2u);
    // The library loaded first wins.
    GX::Material* pShared = manager.FindMaterial("shared.cmtl.xml");
    EXPECT_EQ(pShared, manager.m_Libraries[0].Find("shared.cmtl.xml"));
    EXPECT_STREQ(manager.FindMaterial("two.cmtl.xml")->m_idName.c_str(), "two.cmtl.xml");
    // The cast gives the list one element type; a bare nullptr next to the strings would not
    // compile.
    for (const char* szName : {"broken.cmtl.xml", "nothing.cmtl.xml", static_cast<const char*>(nullptr)}) {
        GX::Material* p = manager.FindMaterial(szName);
        // An unknown name, a name from a library that failed to load and a null name all give the
        // manager's own error material. FindMaterial therefore returns something a caller can read
        // from, and a miss is recognised by comparing addresses.
        ASSERT_EQ(p, &manager.m_ErrorMaterial);
        EXPECT_STREQ(p->m_idName.c_str(), "error material");
        EXPECT_STREQ(p->m_idKind.c_str(), "mesh-phong");
        EXPECT_EQ(p->m_iNumSubMaterials, 0);
        EXPECT_EQ(p->m_uGeomDefines, 1u);
        EXPECT_EQ(p->m_aTextures[GX::kSlotDiffuse], -1);
    }
}

// The sub-materials of a record are those that follow it, so a count from the file could lead past
// the array. Record a, at 0, may keep its count of 1 because b follows. Record b is the last one,
// and its 50 must become 0.
TEST_F(gxMaterialManager, SubMaterialCountsStayInsideTheLibrary)
{
    std::vector<int32_t> offs;
    const Bytes strings = TEST::MakeStrings({"a.cmtl.xml", "b.cmtl.xml"}, &offs);
    Bytes a = TEST::MaterialRecord(offs[0]), b = TEST::MaterialRecord(offs[1]);
    TEST::SetLE32(a, 140, 1);   // a and b form one set
    TEST::SetLE32(b, 140, 50);  // fifty records past the last one
    Write("BinAssets/lib.cmtlbin", TEST::MakeSSV({{"a.cmtl.xml", 0}, {"b.cmtl.xml", 1}}));
    Write("BinAssets/lib.cmtlbin.materials", TEST::MakeMaterials({a, b}));
    Write("BinAssets/lib.cmtlbin.strings", strings);
    GX::MaterialManager manager;
    manager.LoadAll(0);
    EXPECT_EQ(manager.FindMaterial("a.cmtl.xml")->m_iNumSubMaterials, 1);
    EXPECT_EQ(manager.FindMaterial("b.cmtl.xml")->m_iNumSubMaterials, 0);
}

// Texture ids of the slots through the texture manager.
class gxMaterialTextures : public TEST::TextureFixture {
protected:
    // The table is always the same single entry, "a.cmtl.xml" at record 0, so a test chooses only
    // the records and the strings.
    void WriteLib(const std::string& sName, const Bytes& materials, const Bytes& strings)
    {
        m_Dir.WriteFile("BinAssets/" + sName, TEST::AsString(TEST::MakeSSV({{"a.cmtl.xml", 0}})));
        m_Dir.WriteFile("BinAssets/" + sName + ".materials", TEST::AsString(materials));
        m_Dir.WriteFile("BinAssets/" + sName + ".strings", TEST::AsString(strings));
    }
};

TEST_F(gxMaterialTextures, SlotsTakeTextureIdsByResidency)
{
    AddDds("Textures/a.dds", 4, 4, 1, TEST::kDdsDXT1);
    AddDds("Textures/b.dds", 4, 4, 1, TEST::kDdsDXT1);
    Start(false);
    std::vector<int32_t> offs;
    const Bytes strings = TEST::MakeStrings({"a.cmtl.xml", "Textures/a.dds", "Textures/b.dds", ""}, &offs);
    // The first slot names a.dds, the second the empty string and the ninth b.dds. An empty name
    // is a valid offset, unlike -1, but must also end up as no texture.
    Bytes whole = TEST::MaterialRecord(offs[0], -1, {offs[1], offs[3], -1, -1, -1, -1, -1, -1, offs[2]});
    TEST::SetLE32(whole, 88, 0x40000);  // DtmDisable: loaded whole
    WriteLib("lib.cmtlbin", TEST::MakeMaterials({whole}), strings);
    // Held by pointer so that the manager can be destroyed in the middle of the test, while the
    // texture table is still there to look at.
    auto pManager = std::make_unique<GX::MaterialManager>();
    pManager->LoadAll(0);
    const GX::Material* p = pManager->FindMaterial("a.cmtl.xml");
    ASSERT_NE(p, &pManager->m_ErrorMaterial);
    const GX::TextureId nA = p->m_aTextures[GX::kSlotDiffuse];
    ASSERT_NE(nA, -1);
    EXPECT_STREQ(Manager().GetTextureName(nA), "Textures/a.dds");
    // Mode 0 is the whole load that flag 0x40000 asks for.
    EXPECT_EQ(Table().Record(nA).m_uMode, 0);
    EXPECT_EQ(p->m_aTextures[GX::kSlotNormal], -1);  // an empty name
    EXPECT_EQ(p->m_aTextures[GX::kSlotSSMask], -1);  // never from the file
    // Releasing the manager releases the slots' device textures.
    ASSERT_NE(Manager().GetDeviceTexture(nA), -1);
    ASSERT_NE(Table().Record(nA).m_nDevice, -1);
    // The device texture was made just above, so the -1 below can only come from this release. The
    // table record itself stays and can still be read.
    pManager.reset();
    EXPECT_EQ(Table().Record(nA).m_nDevice, -1);
}

TEST_F(gxMaterialTextures, ALibraryDroppedBeforeItsFixUpReleasesNothing)
{
    Start(false);
    // The default texture is loaded; a record dropped with its string offsets (0 here) must not
    // be taken for texture ids.
    ASSERT_EQ(GX::g_nDefaultTexture, 0);
    ASSERT_NE(Manager().GetDeviceTexture(0), -1);
    // The name and three slots hold offset 0, which is also the id of the default texture. Read as
    // ids, these offsets would release a texture that the library never took.
    Bytes record = TEST::MaterialRecord(0, -1, {0, 0, 0});
    // Version 7 makes the load fail after the records are read but before the fix-up, the moment
    // at which the slots still hold offsets.
    Bytes badStrings = TEST::MakeStrings({"a.cmtl.xml"}, nullptr, 7);  // unsupported version
    WriteLib("bad.cmtlbin", TEST::MakeMaterials({record}), badStrings);
    GX::MaterialManager manager;
    manager.LoadAll(0);
    EXPECT_TRUE(manager.m_Libraries.empty());
    // The default texture must keep its device texture after the library is dropped.
    EXPECT_NE(Table().Record(0).m_nDevice, -1);
}

}  // namespace
