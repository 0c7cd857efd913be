// Benchmark of the script hashes and encoders: xxhash against libxxhash's XXH32, Encode64/Decode64 against a plain table-driven base64, MD5File against OpenSSL's MD5 over read(2).
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBase.h"
#include "RatioReporter.h"
#include "Tav/Core/crHash.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Times the script functions for hashing, base64 and file digests against native peers working on
// the same random data. main mounts a temporary folder as the global file system and registers the
// page codecs, which has to happen before the files are copied and digested. The inputs are then
// placed in Lua globals, and RunScript executes the chunks that read them. Every round yields one
// ratio of engine to peer per function for the medians, while the summed engine seconds give the
// throughput figures printed at the end.
constexpr size_t kHashBytes = 64u << 20;
constexpr size_t kBase64Bytes = 16u << 20;
constexpr int kRounds = 5;
// Passes per timed run, so that each run lasts well over 0.3 s.
constexpr int kHashPasses = 40;
// Six passes over 16 MB make 96 MB of input per timed run.
constexpr int kBase64Passes = 6;
// Four passes over the 64 MB file make 256 MB per timed run.
constexpr int kMD5Passes = 4;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Fn>
double Time(Fn fn)
{
    const double t0 = Now();
    fn();
    return Now() - t0;
}

// The fixed seed reproduces the same bytes in every run of the benchmark, which keeps results
// comparable. One generator step is spent on each byte, and only its low eight bits are kept.
std::string RandomBytes(size_t uSize, uint32_t uSeed)
{
    std::mt19937 rng(uSeed);
    std::string s(uSize, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

// Runs a chunk that the benchmark knows to be valid; aborts the run otherwise.
void RunScript(lua_State* L, const std::string& sCode)
{
    if (luaL_dostring(L, sCode.c_str()) != 0) {
        // On failure the error message is on top of the stack, so it is read before anything else
        // touches the stack.
        std::fprintf(stderr, "script failed: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    // Empties the whole stack, so a caller must not keep values there across a call; main passes
    // its data through globals instead.
    lua_settop(L, 0);
}

// The peer of Encode64 and Decode64: a straightforward table-driven codec without line breaks.
const char s_szAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string PlainEncode(const std::string& s)
{
    std::string out;
    out.reserve(s.size() / 3 * 4 + 4);
    size_t i = 0;
    // Only whole groups of three bytes are taken, so the output length is a multiple of four and
    // has no padding. Writing the test as i + 2 < size, not i < size - 2, keeps it from wrapping
    // around for an empty string.
    for (; i + 2 < s.size(); i += 3) {
        // The bytes go through uint8_t so that a negative char cannot spread its sign over the
        // other bits. For "Man" the bytes 77, 97 and 110 give 0x4D616E, whose 6-bit parts 19, 22,
        // 5 and 46 select "TWFu".
        const uint32_t v = uint8_t(s[i]) << 16 | uint8_t(s[i + 1]) << 8 | uint8_t(s[i + 2]);
        out += s_szAlphabet[v >> 18];
        out += s_szAlphabet[(v >> 12) & 63];
        out += s_szAlphabet[(v >> 6) & 63];
        out += s_szAlphabet[v & 63];
    }
    return out;
}

std::string PlainDecode(const std::string& s)
{
    static int8_t table[256];
    // The table is refilled on every call; these 320 writes vanish beside decoding megabytes of
    // text. An entry of -1 marks a character outside the alphabet.
    for (int i = 0; i < 256; ++i)
        table[i] = -1;
    for (int i = 0; i < 64; ++i)
        table[uint8_t(s_szAlphabet[i])] = int8_t(i);
    std::string out;
    out.reserve(s.size() / 4 * 3);
    uint32_t v = 0;
    int n = 0;
    for (char c : s) {
        const int8_t d = table[uint8_t(c)];
        // Characters outside the alphabet, such as line breaks or '=', are passed over without
        // disturbing the group being collected.
        if (d < 0)
            continue;
        v = v << 6 | uint32_t(d);
        // Four digits of six bits fill exactly three bytes: 19, 22, 5 and 46 rebuild 0x4D616E,
        // which is "Man". A group still incomplete when the text ends produces no output.
        if (++n == 4) {
            out += char(v >> 16);
            out += char(v >> 8);
            out += char(v);
            n = 0;
            v = 0;
        }
    }
    return out;
}

std::string OpenSslFileMD5(const std::string& sPath)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    const int fd = open(sPath.c_str(), O_RDONLY);
    std::vector<char> buffer(512 * 1024);
    ssize_t n;
    // read gives 0 at the end of the file and -1 on an error, and either one ends the loop. A
    // short read is fine, since only the n bytes received are digested.
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        EVP_DigestUpdate(ctx, buffer.data(), size_t(n));
    close(fd);
    unsigned char digest[16];
    unsigned int uLen = 0;
    EVP_DigestFinal_ex(ctx, digest, &uLen);
    EVP_MD_CTX_free(ctx);
    // Room for 32 hex digits and the terminator. Each snprintf writes two digits and a zero byte,
    // which the next one overwrites.
    char sz[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(sz + 2 * i, 3, "%02x", digest[i]);
    return sz;
}

}  // namespace

int main()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_script_hashes";
    std::filesystem::create_directories(folder);
    TAV::RefPtr<TAV::IFileSystem> pFS;
    TAV::CreateWinFS((folder.string() + "/").c_str(), pFS);
    TAV::FS::SetGlobalFS(pFS);
    TAV::RegisterPageCodecs();
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    ORB::OpenBaseUtilsLib(L);

    // xxhash of 64 MB from a script against XXH32 of the same bytes.
    const std::string sHash = RandomBytes(kHashBytes, 1);
    // The length is passed explicitly because random data contains zero bytes, which would cut a C
    // string short.
    lua_pushlstring(L, sHash.data(), sHash.size());
    lua_setglobal(L, "s");
    const std::string sHashScript = "for i = 1, " + std::to_string(kHashPasses) + " do h = xxhash(s) end";
    std::vector<double> hashRatios;
    double dHashEngine = 0;
    // Being volatile, it makes each peer result count as used, so the compiler cannot drop the
    // timed calls.
    volatile uint32_t uSink = 0;
    for (int r = 0; r < kRounds; ++r) {
        const double dPeer = Time([&] {
            for (int i = 0; i < kHashPasses; ++i)
                uSink = uSink + XXH32(sHash.data(), sHash.size(), TAV::kHashSeed);
        });
        const double dEngine = Time([&] { RunScript(L, sHashScript); });
        hashRatios.push_back(dEngine / dPeer);
        dHashEngine += dEngine;
    }
    // Removes the global reference to the 64 MB string, so the collector may free it during the
    // base64 rounds.
    lua_pushnil(L);
    lua_setglobal(L, "s");

    // Encode64 and Decode64 of 16 MB against the plain codec.
    const std::string sData = RandomBytes(kBase64Bytes, 2);
    lua_pushlstring(L, sData.data(), sData.size());
    lua_setglobal(L, "d");
    // Prepared once, outside the clock. The script decodes this text from Encode64, while the peer
    // decodes the text made by PlainEncode.
    RunScript(L, "e = Encode64(d)");
    // The closing x = nil drops the last result, so a large string does not stay referenced into
    // the next measurement.
    const std::string sEncodeScript = "for i = 1, " + std::to_string(kBase64Passes) + " do x = Encode64(d) end x = nil";
    const std::string sDecodeScript = "for i = 1, " + std::to_string(kBase64Passes) + " do x = Decode64(e) end x = nil";
    const std::string sPlainText = PlainEncode(sData);
    std::vector<double> encRatios, decRatios;
    double dEnc = 0, dDec = 0;
    for (int r = 0; r < kRounds; ++r) {
        const double dPeerEnc = Time([&] {
            for (int i = 0; i < kBase64Passes; ++i)
                uSink = uSink + uint32_t(PlainEncode(sData).size());
        });
        const double dEngineEnc = Time([&] { RunScript(L, sEncodeScript); });
        const double dPeerDec = Time([&] {
            for (int i = 0; i < kBase64Passes; ++i)
                uSink = uSink + uint32_t(PlainDecode(sPlainText).size());
        });
        const double dEngineDec = Time([&] { RunScript(L, sDecodeScript); });
        encRatios.push_back(dEngineEnc / dPeerEnc);
        decRatios.push_back(dEngineDec / dPeerDec);
        dEnc += dEngineEnc;
        dDec += dEngineDec;
    }

    // MD5File of a 64 MB file, raw and through "ZLIB" pages, against OpenSSL over read(2).
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is copied and read.
        std::ofstream(folder / "big.bin", std::ios::binary) << sHash;
    }
    TAV::FS::CopyFile("big.bin", "big.zlib", false, true);
    // The peer opens the file through the operating system, so it needs the native path, not the
    // name relative to the mounted folder.
    const std::string sNative = (folder / "big.bin").string();
    const std::string sMD5Raw = "for i = 1, " + std::to_string(kMD5Passes) + " do m = MD5File('big.bin', true) end";
    const std::string sMD5Zlib = "for i = 1, " + std::to_string(kMD5Passes) + " do m = MD5File('big.zlib') end";
    std::vector<double> rawRatios, zlibRatios;
    double dRaw = 0, dZlib = 0;
    for (int r = 0; r < kRounds; ++r) {
        const double dPeer = Time([&] {
            for (int i = 0; i < kMD5Passes; ++i)
                uSink = uSink + uint32_t(OpenSslFileMD5(sNative).size());
        });
        const double dEngineRaw = Time([&] { RunScript(L, sMD5Raw); });
        const double dEngineZlib = Time([&] { RunScript(L, sMD5Zlib); });
        rawRatios.push_back(dEngineRaw / dPeer);
        zlibRatios.push_back(dEngineZlib / dPeer);
        dRaw += dEngineRaw;
        dZlib += dEngineZlib;
    }
    // The last script to set m was the one reading big.zlib, so the digest of the paged copy is
    // compared with OpenSSL's digest of the raw file.
    lua_getglobal(L, "m");
    if (OpenSslFileMD5(sNative) != lua_tostring(L, -1))
        std::fprintf(stderr, "MD5File and OpenSSL disagree\n");
    lua_pop(L, 1);

    // Turns bytes into units of 2^20. For xxhash, 64 MB times 40 passes times 5 rounds is 12800
    // MB, divided by the engine seconds summed over all rounds.
    const double dMB = 1.0 / (1 << 20);
    std::printf("xxhash (script)           %8.0f MB/s\n", kHashBytes * dMB * kHashPasses * kRounds / dHashEngine);
    std::printf("Encode64 (script)         %8.0f MB/s\n", kBase64Bytes * dMB * kBase64Passes * kRounds / dEnc);
    std::printf("Decode64 (script, output) %8.0f MB/s\n", kBase64Bytes * dMB * kBase64Passes * kRounds / dDec);
    std::printf("MD5File raw               %8.0f MB/s\n", kHashBytes * dMB * kMD5Passes * kRounds / dRaw);
    std::printf("MD5File ZLIB pages        %8.0f MB/s\n", kHashBytes * dMB * kMD5Passes * kRounds / dZlib);
    PrintMedianRatio("xxhash: engine / XXH32", hashRatios);
    PrintMedianRatio("Encode64: engine / plain loop", encRatios);
    PrintMedianRatio("Decode64: engine / plain loop", decRatios);
    PrintMedianRatio("MD5File raw: engine / OpenSSL", rawRatios);
    PrintMedianRatio("MD5File ZLIB: engine / OpenSSL", zlibRatios);

    ORB::CloseLuaState();
    TAV::FS::SetGlobalFS(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
