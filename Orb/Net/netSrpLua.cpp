// The script table srp over the engine's SRP contexts: contexts as light userdata known to the module, the module's group parameters from "srp-tpasswd.conf", hashes and random keys.
#include "Orb/Net/netSrpLua.h"

#include <algorithm>
#include <set>

#include "Tav/Core/crAlloc.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/Net/netSrp.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

using TAV::SrpBytes;
using TAV::SrpContext;
using TAV::SrpRole;

const char g_szSrpGroupFile[] = "srp-tpasswd.conf";

namespace {

// The most random bytes random_key gives.
constexpr uint32_t kMaxRandomKeyBytes = 1024;

// The contexts of one script state. A context argument counts only when it is one of these, so a
// stray or freed pointer from a script is "no context" instead of memory the module would use.
// The set lives in a userdata of the registry whose collection, when the state closes, frees the
// contexts the scripts did not.
using ContextSet = std::set<SrpContext*>;
char s_contextsKey;

ContextSet* GetContexts(lua_State* L)
{
    lua_pushlightuserdata(L, &s_contextsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    ContextSet** ppSet = static_cast<ContextSet**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return ppSet ? *ppSet : nullptr;
}

int l_free_contexts(lua_State* L)
{
    ContextSet** ppSet = static_cast<ContextSet**>(lua_touserdata(L, 1));
    if (ppSet && *ppSet) {
        for (SrpContext* pCtx : **ppSet)
            delete pCtx;
        delete *ppSet;
        *ppSet = nullptr;
    }
    return 0;
}

// The module's group: loaded once from the group file (a failed load is not retried) or given by
// init_mod_gen.
struct ModuleParams {
    std::string m_N;
    std::string m_g;
    bool m_bLoaded = false;
    bool m_bTried = false;
} s_params;

bool ReadGroupFile(TAV::SrpGroup& out)
{
    const void* pData = nullptr;
    void* pOwned = nullptr;
    uint32_t uSize = 0;
    if (TAV::FS::OpenReadBlock(g_szSrpGroupFile, pData, pOwned, uSize, true))
        return false;
    std::string text(static_cast<const char*>(pData), uSize);
    TAV::MemFree(pOwned);
    TAV::SrpGroupReader reader(text);
    return reader.Next(out);
}

bool LoadModuleParams()
{
    if (!s_params.m_bLoaded && !s_params.m_bTried) {
        s_params.m_bTried = true;
        TAV::SrpGroup group;
        if (ReadGroupFile(group)) {
            s_params.m_N.assign(group.m_N.begin(), group.m_N.end());
            s_params.m_g.assign(group.m_g.begin(), group.m_g.end());
            s_params.m_bLoaded = true;
            s_params.m_bTried = false;
        }
    }
    return s_params.m_bLoaded;
}

const uint8_t* Bytes(const char* p)
{
    return reinterpret_cast<const uint8_t*>(p);
}

int PushBytes(lua_State* L, const SrpBytes& bytes)
{
    // An empty vector may have no storage at all.
    lua_pushlstring(L, bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return 1;
}

SrpContext* ToContext(lua_State* L, int nIndex = 1)
{
    void* p = lua_touserdata(L, nIndex);
    ContextSet* pSet = p ? GetContexts(L) : nullptr;
    if (!pSet)
        return nullptr;
    auto it = pSet->find(static_cast<SrpContext*>(p));
    return it == pSet->end() ? nullptr : *it;
}

// A string argument (numbers as their decimal text); null when missing.
const char* ToBytes(lua_State* L, int nIndex, size_t& uLen)
{
    uLen = 0;
    return lua_isstring(L, nIndex) ? lua_tolstring(L, nIndex, &uLen) : nullptr;
}

int NewContext(lua_State* L, SrpRole role)
{
    ContextSet* pSet = GetContexts(L);
    if (!pSet)
        return 0;
    SrpContext* pCtx = new SrpContext(role);
    pSet->insert(pCtx);
    lua_pushlightuserdata(L, pCtx);
    return 1;
}

int l_init_client(lua_State* L)
{
    return NewContext(L, SrpRole::Client);
}

int l_init_server(lua_State* L)
{
    return NewContext(L, SrpRole::Server);
}

int l_done(lua_State* L)
{
    if (SrpContext* pCtx = ToContext(L)) {
        GetContexts(L)->erase(pCtx);
        delete pCtx;
    }
    return 0;
}

// context, text: hands the text's bytes to the context's setter; without either it does nothing.
template <auto Set>
int l_SetText(lua_State* L)
{
    SrpContext* pCtx = ToContext(L);
    size_t uLen = 0;
    const char* szText = ToBytes(L, 2, uLen);
    if (pCtx && szText)
        (pCtx->*Set)(std::string_view(szText, uLen));
    return 0;
}

int l_set_params(lua_State* L)
{
    SrpContext* pCtx = ToContext(L);
    size_t uN = 0, uG = 0, uSalt = 0;
    const char* pN = ToBytes(L, 2, uN);
    const char* pG = ToBytes(L, 3, uG);
    const char* pSalt = ToBytes(L, 4, uSalt);
    if (pCtx)
        pCtx->SetParams(Bytes(pN), uN, Bytes(pG), uG, Bytes(pSalt), uSalt);
    return 0;
}

int l_set_account_data(lua_State* L)
{
    SrpContext* pCtx = ToContext(L);
    if (!pCtx || !LoadModuleParams()) {
        lua_pushboolean(L, false);
        return 1;
    }
    size_t uName = 0, uVerifier = 0, uSalt = 0;
    const char* szName = ToBytes(L, 2, uName);
    const char* pVerifier = ToBytes(L, 3, uVerifier);
    const char* pSalt = ToBytes(L, 4, uSalt);
    // A missing part of the account is a failed set-up, not a quiet success.
    bool bOk = szName && pVerifier && pSalt;
    if (bOk) {
        pCtx->SetUserName(std::string_view(szName, uName));
        bOk = pCtx->SetParams(Bytes(s_params.m_N.data()), s_params.m_N.size(), Bytes(s_params.m_g.data()),
                  s_params.m_g.size(), Bytes(pSalt), uSalt) &&
              pCtx->SetAuthenticator(Bytes(pVerifier), uVerifier);
    }
    lua_pushboolean(L, bOk);
    return 1;
}

int l_get_params(lua_State* L)
{
    SrpContext* pCtx = ToContext(L);
    if (!pCtx)
        return 0;
    PushBytes(L, pCtx->GetN());
    PushBytes(L, pCtx->GetG());
    return 2;
}

// context: what the context's maker writes (whether or not it succeeds); nothing without a context.
template <auto Make>
int l_MakeBytes(lua_State* L)
{
    SrpContext* pCtx = ToContext(L);
    if (!pCtx)
        return 0;
    SrpBytes bytes;
    (pCtx->*Make)(bytes);
    return PushBytes(L, bytes);
}

int l_get_session_key(lua_State* L)
{
    SrpContext* pCtx = ToContext(L);
    if (!pCtx)
        return 0;
    size_t uLen = 0;
    const char* pPeer = ToBytes(L, 2, uLen);
    SrpBytes key;
    if (!pCtx->MakeSessionKey(Bytes(pPeer), uLen, key))
        key.clear();
    return PushBytes(L, key);
}

int l_verify_key(lua_State* L)
{
    SrpContext* pCtx = ToContext(L);
    size_t uLen = 0;
    const char* pProof = ToBytes(L, 2, uLen);
    lua_pushboolean(L, pCtx && pCtx->CheckProof(Bytes(pProof), uLen));
    return 1;
}

int l_generate_account_data(lua_State* L)
{
    size_t uName = 0, uPassword = 0;
    const char* szName = ToBytes(L, 2, uName);
    const char* szPassword = ToBytes(L, 3, uPassword);
    if (!szName || !szPassword || !LoadModuleParams())
        return 0;
    TAV::SrpGroup group;
    group.m_N.assign(s_params.m_N.begin(), s_params.m_N.end());
    group.m_g.assign(s_params.m_g.begin(), s_params.m_g.end());
    TAV::SrpAccount account;
    if (!TAV::CreateSrpAccount(std::string_view(szName, uName), std::string_view(szPassword, uPassword), nullptr,
            group, account))
        return 0;
    PushBytes(L, account.m_verifier);
    PushBytes(L, account.m_salt);
    return 2;
}

int l_read_conf_info(lua_State* L)
{
    TAV::SrpGroup group;
    if (!ReadGroupFile(group)) {
        lua_pushboolean(L, false);
        lua_pushstring(L, "error reading srp-tpasswd.conf");
        return 2;
    }
    PushBytes(L, group.m_N);
    PushBytes(L, group.m_g);
    return 2;
}

int l_init_mod_gen(lua_State* L)
{
    size_t uN = 0, uG = 0;
    const char* pN = ToBytes(L, 1, uN);
    const char* pG = ToBytes(L, 2, uG);
    if (!s_params.m_bLoaded && uN > 0 && uG > 0) {
        s_params.m_N.assign(pN, uN);
        s_params.m_g.assign(pG, uG);
        s_params.m_bLoaded = true;
    }
    lua_pushboolean(L, s_params.m_bLoaded);
    return 1;
}

int PushHex(lua_State* L, const uint8_t* p, size_t uLen)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string text(uLen * 2, '0');
    for (size_t i = 0; i < uLen; ++i) {
        text[2 * i] = s_szDigits[p[i] >> 4];
        text[2 * i + 1] = s_szDigits[p[i] & 15];
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int l_random_key(lua_State* L)
{
    // (bits + 4) / 8 in unsigned 32-bit arithmetic: -1 to -4 give 0 bytes, lower values the cap.
    const uint32_t uBits = lua_isnumber(L, 1) ? uint32_t(lua_tointeger(L, 1)) : 0;
    const uint32_t uBytes = std::min((uBits + 4) / 8, kMaxRandomKeyBytes);
    uint8_t aKey[kMaxRandomKeyBytes];
    if (!TAV::SrpRandomBytes(aKey, uBytes))
        return 0;
    return PushHex(L, aKey, uBytes);
}

int l_hash(lua_State* L)
{
    size_t uLen = 0;
    const char* p = ToBytes(L, 1, uLen);
    uint8_t aDigest[20];
    TAV::SrpSha1(p ? p : "", uLen, aDigest);
    return PushHex(L, aDigest, sizeof(aDigest));
}

int l_hash_bin(lua_State* L)
{
    size_t uLen = 0;
    const char* p = ToBytes(L, 1, uLen);
    uint8_t aDigest[20];
    TAV::SrpSha1(p ? p : "", uLen, aDigest);
    lua_pushlstring(L, reinterpret_cast<const char*>(aDigest), sizeof(aDigest));
    return 1;
}

const luaL_Reg s_SrpLib[] = {
    {"init_client", l_init_client},
    {"init_server", l_init_server},
    {"done_client", l_done},
    {"done_server", l_done},
    {"set_username", l_SetText<&SrpContext::SetUserName>},
    {"set_password", l_SetText<&SrpContext::SetPassword>},
    {"set_params", l_set_params},
    {"set_account_data", l_set_account_data},
    {"get_params", l_get_params},
    {"generate_keys", l_MakeBytes<&SrpContext::MakePublicKey>},
    {"get_session_key", l_get_session_key},
    {"get_key_verifier", l_MakeBytes<&SrpContext::MakeProof>},
    {"verify_key", l_verify_key},
    {"generate_account_data", l_generate_account_data},
    {"read_conf_info", l_read_conf_info},
    {"init_mod_gen", l_init_mod_gen},
    {"random_key", l_random_key},
    {"hash", l_hash},
    {"hash_bin", l_hash_bin},
    {nullptr, nullptr}};

}  // namespace

void OpenSrpLib(lua_State* L)
{
    lua_pushlightuserdata(L, &s_contextsKey);
    ContextSet** ppSet = static_cast<ContextSet**>(lua_newuserdata(L, sizeof(ContextSet*)));
    *ppSet = new ContextSet;
    lua_newtable(L);
    lua_pushcfunction(L, l_free_contexts);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    luaL_register(L, "srp", s_SrpLib);
    lua_pop(L, 1);
}

void ResetSrpModuleParams()
{
    s_params = ModuleParams();
}

}  // namespace ORB
