// Tests of the script table srp: a whole exchange through the scripts, the module's group parameters, refused contexts and keys, random keys and hashes.
#include "Orb/Net/netSrpLua.h"

#include <gtest/gtest.h>

#include <string>

#include "Tav/Net/netSrp.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"

namespace {

class netSrpLua : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        MountFolder(m_root);
        TEST::EngineScriptTest::SetUp();
        ORB::OpenSrpLib(L);
        ORB::ResetSrpModuleParams();
        Run("function Join(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
            "return table.concat(t, ' ') end");
    }
    void TearDown() override
    {
        ORB::ResetSrpModuleParams();
        TEST::EngineScriptTest::TearDown();
    }
    // A group file line of built-in group uIndex.
    static std::string GroupLine(size_t uIndex)
    {
        const TAV::SrpGroup& group = TAV::GetSrpBuiltInGroup(uIndex);
        return "1:" + TAV::EncodeSrpRadix64(group.m_N.data(), group.m_N.size()) + ":" +
               TAV::EncodeSrpRadix64(group.m_g.data(), group.m_g.size()) + "\n";
    }

    TEST::TempFolder m_root;
};

// One exchange as the scripts run it; returns what each side concluded.
const char s_szSrpExchange[] = R"(
function Exchange(clientPassword, clientN, clientG)
    local verifier, salt = srp.generate_account_data(nil, "alice", "password123")
    local s = srp.init_server()
    assert(srp.set_account_data(s, "alice", verifier, salt))
    local N, g = srp.get_params(s)
    local c = srp.init_client()
    srp.set_username(c, "alice")
    srp.set_params(c, clientN or N, clientG or g, salt)
    srp.set_password(c, clientPassword)
    local A = srp.generate_keys(c)
    local B = srp.generate_keys(s)
    local ck = srp.get_session_key(c, B)
    local sk = srp.get_session_key(s, A)
    local m1 = srp.get_key_verifier(c)
    local serverOk = srp.verify_key(s, m1)
    local clientOk = srp.verify_key(c, srp.get_key_verifier(s))
    srp.done_client(c)
    srp.done_server(s)
    return #ck, #ck > 0 and ck == sk, serverOk, clientOk
end
)";

}  // namespace

TEST_F(netSrpLua, ExchangeThroughTheScripts)
{
    m_root.WriteFile("srp-tpasswd.conf", "# groups\n" + GroupLine(8));
    Run(s_szSrpExchange);
    m_sEvalWith = "Join";
    EXPECT_EQ(Eval("Exchange('password123')"), "40 true true true");
    EXPECT_EQ(Eval("Exchange('password12')"), "40 false false false");
    // A client given a group outside the list refuses it quietly: the exchange runs on, but
    // nothing matches.
    EXPECT_EQ(Eval("Exchange('password123', string.rep('\\255', 256), '\\2')"), "0 false false false");
}

TEST_F(netSrpLua, ModuleParametersAreLoadedOnceOrGiven)
{
    m_sEvalWith = "Join";
    Run(s_szSrpExchange);
    // Without a group file both server set-ups fail, and keep failing once the file exists.
    EXPECT_EQ(Eval("srp.set_account_data(srp.init_server(), 'a', 'v', 's')"), "false");
    EXPECT_EQ(Eval("srp.generate_account_data(nil, 'a', 'p')"), "");
    EXPECT_EQ(Eval("srp.read_conf_info()"), "false error reading srp-tpasswd.conf");
    m_root.WriteFile("srp-tpasswd.conf", GroupLine(9));
    EXPECT_EQ(Eval("srp.generate_account_data(nil, 'a', 'p')"), "");
    EXPECT_EQ(Eval("#srp.read_conf_info()"), "384");
    // init_mod_gen fills them in: empty strings are not taken.
    EXPECT_EQ(Eval("srp.init_mod_gen('', '\\2')"), "false");
    Run("local N, g = srp.read_conf_info() ok = srp.init_mod_gen(N, g)");
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("Exchange('password123')"), "40 true true true");
    // Once loaded, later values are not taken.
    EXPECT_EQ(Eval("srp.init_mod_gen('x', 'y')"), "true");
    EXPECT_EQ(Eval("Exchange('password123')"), "40 true true true");
}

TEST_F(netSrpLua, SmallOrForeignModuleGroupsAndMissingAccountParts)
{
    m_sEvalWith = "Join";
    // The module's group must be accepted too: a 768-bit one serves no account.
    m_root.WriteFile("srp-tpasswd.conf", GroupLine(2));
    EXPECT_EQ(Eval("srp.generate_account_data(nil, 'a', 'p')"), "");
    EXPECT_EQ(Eval("srp.set_account_data(srp.init_server(), 'a', 'v', 's')"), "false");
    ORB::ResetSrpModuleParams();
    m_root.WriteFile("srp-tpasswd.conf", GroupLine(4));
    Run("v, s = srp.generate_account_data(nil, 'a', 'p')");
    EXPECT_EQ(Eval("#v > 0 and #s"), "10");
    for (const char* szCall : {"srp.set_account_data(srp.init_server(), nil, v, s)",
             "srp.set_account_data(srp.init_server(), 'a', nil, s)",
             "srp.set_account_data(srp.init_server(), 'a', v)", "srp.set_account_data(nil, 'a', v, s)",
             "srp.set_account_data({}, 'a', v, s)"})
        EXPECT_EQ(Eval(szCall), "false") << szCall;
    EXPECT_EQ(Eval("srp.set_account_data(srp.init_server(), 'a', v, s)"), "true");
    EXPECT_EQ(Eval("srp.generate_account_data(nil, 'a')"), "");
}

TEST_F(netSrpLua, ContextsTheModuleDidNotMakeDoNothing)
{
    m_sEvalWith = "Join";
    m_root.WriteFile("srp-tpasswd.conf", GroupLine(4));
    Run("c = srp.init_client() srp.done_client(c)");
    // A freed context, a foreign light userdata and other values are no context.
    for (const char* szCtx : {"c", "nil", "{}", "'text'", "1"}) {
        SCOPED_TRACE(szCtx);
        const std::string ctx = szCtx;
        EXPECT_EQ(Eval("srp.generate_keys(" + ctx + ")"), "");
        EXPECT_EQ(Eval("srp.get_params(" + ctx + ")"), "");
        EXPECT_EQ(Eval("srp.get_session_key(" + ctx + ", '\\1')"), "");
        EXPECT_EQ(Eval("srp.verify_key(" + ctx + ", string.rep('x', 20))"), "false");
        EXPECT_EQ(Eval("srp.done_server(" + ctx + ")"), "");
    }
    // Refused steps answer empty strings.
    Run(R"(s = srp.init_server() assert(srp.set_account_data(s, 'a', srp.generate_account_data(nil, 'a', 'p'))))");
    Run("B = srp.generate_keys(s)");
    EXPECT_EQ(Eval("#srp.get_session_key(s, '\\0')"), "0");
    EXPECT_EQ(Eval("#srp.get_key_verifier(s)"), "0");
    EXPECT_EQ(Eval("srp.verify_key(s, string.rep('x', 19))"), "false");
    Run("srp.done_server(s)");
}

TEST_F(netSrpLua, RandomKeysAndHashes)
{
    struct Case {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"#srp.random_key(128)", "32"},
        {"srp.random_key(128):match('^[0-9a-f]+$') ~= nil", "true"},
        {"srp.random_key(0)", ""},
        {"srp.random_key(-1)", ""},
        {"srp.random_key(-4)", ""},
        {"#srp.random_key(-5)", "2048"},
        {"#srp.random_key(100000)", "2048"},
        {"#srp.random_key(4)", "2"},
        {"#srp.random_key('12')", "4"},
        {"srp.random_key('x')", ""},
        {"srp.random_key(128) ~= srp.random_key(128)", "true"},
        {"srp.hash('')", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"srp.hash('abc')", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"srp.hash(123) == srp.hash('123')", "true"},
        {"#srp.hash_bin('abc')", "20"},
        {"srp.hash_bin('abc'):byte(1, 2)", "169"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.szExpr), c.szResult) << c.szExpr;
}
