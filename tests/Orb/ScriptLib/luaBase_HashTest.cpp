// Tests of the base utilities for hashes and encoders: xxhash of script values, hexadecimal and base64 text, file digests and the LZIS packing of texts.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>

#include "Orb/Grid/GridLua.h"
#include "Orb/ScriptLib/luaBase.h"
#include "Tav/Core/crHash.h"
#include "Tav/Core/crMD5.h"
#include "Tav/Core/crRandom.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/ScriptFileState.h"

namespace {

// Compares the hashes, encoders and digests seen by scripts with values computed in C++ by the
// engine's own hash and digest classes. Int writes an unsigned hash as the signed decimal that
// scripts show, and Rot repeats the rotation that xxhash makes between arguments. The fixture
// opens the base library and the grid type in one state and writes the files to be digested into
// its test folder. The authentication key is a global setting, so it is cleared after each test.
std::string Int(uint32_t u)
{
    return std::to_string(int32_t(u));
}

// Rotates right by one bit, the lowest bit returning at the top: Rot(3) is 0x80000001.
uint32_t Rot(uint32_t h)
{
    return h >> 1 | h << 31;
}

class luaBase_Hash : public TEST::ScriptFileState {
protected:
    void SetUp() override
    {
        TEST::ScriptFileState::SetUp();
        ORB::OpenBaseUtilsLib(L);
        // Registers the grid constructor that the grid hash test calls from script.
        ORB::LuaRegisterGrid(L);
    }
    void TearDown() override
    {
        ORB::SetFileAuthenticationKey(nullptr);
        TEST::ScriptFileState::TearDown();
    }
    void WriteFile(const char* szName, const std::string& sContent)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a script opens it.
        std::ofstream(m_folder.Root() + "/" + szName, std::ios::binary) << sContent;
    }
};

// The running hash is rotated before the next argument is mixed in by exclusive or, which makes
// the order of arguments count.
TEST_F(luaBase_Hash, XxhashFoldsEachArgumentByType)
{
    const uint32_t uAbc = TAV::HashXX32("abc", 3);
    const uint32_t uEmpty = TAV::HashXX32("", 0);
    // The temporary strings behind c_str() live until this call ends, so the cases must stay
    // inside it. A first nil gives 0x4000FFFF, or 1073807359, while nils at the end add nothing.
    // For (false, true), 0x06A0A447 rotates to 0x83505223, and mixing in 0x2E5BCB61 gives
    // 0xAD0B9942.
    Check({
        {"xxhash()", "0"},
        {"xxhash(nil)", "1073807359"},
        {"xxhash(nil, nil)", "1073807359"},
        {"xxhash(1, nil, nil) == xxhash(1)", "true"},
        {"xxhash(1, 2) ~= xxhash(2, 1)", "true"},
        {"xxhash(true)", Int(0x2E5BCB61).c_str()},
        {"xxhash(false, true)", Int(Rot(0x06A0A447) ^ 0x2E5BCB61).c_str()},
        {"xxhash('abc')", Int(uAbc).c_str()},
        {"xxhash(5)", Int(TAV::BraidStep(5)).c_str()},
        {"xxhash(-1)", Int(TAV::BraidStep(0xFFFFFFFFu)).c_str()},
        {"xxhash({}, print, 'abc')", Int(uAbc).c_str()},
        {"xxhash(nil, 'abc')", Int(Rot(0x4000FFFF) ^ uAbc).c_str()},
        {"xxhash(newproxy())", Int(uEmpty).c_str()},
    });
}

TEST_F(luaBase_Hash, XxhashOfAGridHashesItsCells)
{
    // Equal cells hash equal, whichever userdata holds them; a changed cell changes the hash.
    Check({
        {"xxhash(grid(4, 8)) == xxhash(grid(4, 8))", "true"},
        {"xxhash(grid(4, 8)) == xxhash(grid(8, 8))", "false"},
    });
    // The hash is taken before the cell changes, and both globals stay in the state for the next
    // Check.
    Run("g = grid(4, 8) h = xxhash(g) g:set(1, 1, 3)");
    Check({{"xxhash(g) ~= h", "true"}});
}

TEST_F(luaBase_Hash, Xxhash64SplitsTheText)
{
    char sz[32];
    // Five characters are cut at 5 / 2 = 2: the hash of 'ab' fills the upper 32 bits and that of
    // 'cde' the lower. The result has at most 20 digits, which fits the buffer.
    snprintf(sz, sizeof(sz), "%" PRIu64,
        uint64_t(TAV::HashXX32("ab", 2)) << 32 | TAV::HashXX32("cde", 3));
    Check({
        {"xxhash64('')", "13628051286306885744"},
        {"xxhash64({})", "0"},
        {"xxhash64()", "0"},
        {"xxhash64(12) == xxhash64('12')", "true"},
        {"xxhash64('abcde')", sz},
    });
}

TEST_F(luaBase_Hash, HexadecimalText)
{
    // A character that is no hexadecimal digit counts as 0, so '6G' gives 0x60, and an odd digit
    // at the end is dropped. A zero byte is refused only in first place; later ones are encoded.
    Check({
        {"Encode16('ab')", "6162"},
        {"Encode16('\\255\\1\\0z')", "FF01007A"},
        {"Decode16('6G')", "`"},
        {"Decode16('616')", "a"},
        {"Decode16('4a4B')", "JK"},
        {"Encode16('\\0a')", "", "ORB::lua_Encode16: str && *str"},
        {"Encode16('')", "", "ORB::lua_Encode16: str && *str"},
        {"Decode16()", "", "ORB::lua_Decode16: str && *str"},
        {"Encode64(12)", "", "ORB::lua_Encode64: str && *str"},
        {"Decode64({})", "", "ORB::lua_Decode64: str && *str"},
    });
}

TEST_F(luaBase_Hash, Base64Text)
{
    // 57 bytes make 57 / 3 * 4 = 76 characters, a full line, and the line break makes 77. Missing
    // padding is decoded as zero bits: 'Q' alone stands for 010000, giving 0x40, '@', and two zero
    // bytes. White space between characters is skipped.
    Check({
        {"#Encode64(string.rep('x', 57)), Encode64(string.rep('x', 57)):sub(-1) == '\\n'", "77 true"},
        {"Encode64('A')", "QQ=="},
        {"Decode64('QQ==')", "A"},
        {"Decode64('QQ') == 'A\\0\\0'", "true"},
        {"Decode64(' Q\\r\\nQ = =\\n')", "A"},
        {"Decode64('==')", ""},
        {"Decode64('Q') == '@\\0\\0'", "true"},
        {"Decode64(Encode64(string.rep('\\1\\2\\3\\255', 100))) == string.rep('\\1\\2\\3\\255', 100)", "true"},
    });
}

TEST_F(luaBase_Hash, ObfuscatePacksAndUnobfuscateRefusesDamage)
{
    // The text is 20 * 5000 + 5 = 100005 bytes long and has a zero byte near its end, so a packer
    // that stopped at the zero would lose the tail.
    Run("s = string.rep('the quick brown fox ', 5000) .. '\\0tail' packed = Obfuscate(s)");
    // select('#') counts the results, which tells a refusal that returns nothing from one that
    // returns nil. In the last case bytes 5 to 8 are replaced, lowest byte first, by 0x7FFFFFFF.
    Check({
        {"packed:sub(1, 4), #packed < #s", "LZIS true"},
        {"Unobfuscate(packed) == s", "true"},
        {"Unobfuscate(Obfuscate('x'))", "x"},
        {"select('#', Obfuscate(''))", "0"},
        {"select('#', Obfuscate())", "0"},
        {"select('#', Unobfuscate(''))", "0"},
        {"select('#', Unobfuscate('LZIS garbage that no reader takes'))", "0"},
        {"select('#', Unobfuscate(packed:sub(1, #packed - 10)))", "0"},
        // A header claiming nearly 2 GB over a short stream: refused, nothing reserved for it.
        {"select('#', Unobfuscate(packed:sub(1, 4) .. '\\255\\255\\255\\127' .. packed:sub(9)))", "0"},
    });
}

TEST_F(luaBase_Hash, FileDigests)
{
    const std::string sContent(600 * 1024, 'q');  // more than one read chunk
    WriteFile("data.bin", sContent);
    TAV::MD5Hash plain;
    plain.Update(sContent.data(), uint32_t(sContent.size()));
    plain.Final();
    ORB::SetFileAuthenticationKey("secret");
    TAV::MD5Hash keyed;
    // The authenticated digest is that of the key followed by the content; the 6 leaves out the
    // key's closing zero. MD5File must ignore the key even while it is set.
    keyed.Update("secret", 6);
    keyed.Update(sContent.data(), uint32_t(sContent.size()));
    keyed.Final();
    Check({
        {"MD5File('data.bin')", plain.GetHexDigest()},
        {"MD5File('data.bin', true)", plain.GetHexDigest()},
        {"MD5File('missing.bin')", ""},
        {"MD5File('')", "", "ORB::l_MD5File: tmp > 0"},
        {"MD5File()", "", "ORB::l_MD5File: tmp > 0"},
        {"AuthenticateFile('data.bin')", keyed.GetHexDigest()},
        {"AuthenticateFile('missing.bin')", ""},
        {"AuthenticateFile('data.bin', 1)", "", "ORB::l_AuthenticateFile: "},
    });
}

TEST_F(luaBase_Hash, FileDigestsDecodePagesUnlessRaw)
{
    // Packed files are decoded on reading only while the codecs are registered, so this comes
    // before the digests are taken.
    TAV::RegisterPageCodecs();
    const std::string sZ(1000, 'z');
    WriteFile("plain.bin", sZ);
    Run("packed = Obfuscate(string.rep('z', 1000))");
    lua_getglobal(L, "packed");
    size_t uLen = 0;
    // The length is fetched with the pointer because packed data can contain zero bytes.
    const char* p = lua_tolstring(L, -1, &uLen);
    WriteFile("packed.bin", std::string(p, uLen));
    lua_pop(L, 1);
    TAV::MD5Hash decoded;
    decoded.Update(sZ.data(), uint32_t(sZ.size()));
    decoded.Final();
    // Normal reading digests the 1000 decoded characters, so packed and plain files agree, while
    // the raw mode digests the stored bytes.
    Check({
        {"MD5File('packed.bin')", decoded.GetHexDigest()},
        {"MD5File('packed.bin', true) == MD5File('packed.bin')", "false"},
        {"AuthenticateFile('packed.bin') == AuthenticateFile('plain.bin')", "true"},
    });
    // The codec list is global and this fixture does not clear it in TearDown.
    TAV::FS::ClearCodecs();
}

}  // namespace
