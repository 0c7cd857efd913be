// Tests of the base extras, the table extras and the module file loader.
#include <gtest/gtest.h>

#include "support/ScriptFileState.h"

namespace {

// Each test hands Check a table of Lua expressions with the expected results as text and, where
// one is due, the reported error. Many of these functions report a mistake and carry on with a
// fallback value, while others raise an ordinary Lua error, which the rows catch with pcall. The
// rows of a table run in order on one Lua state, so a change to a global affects the rows after
// it. Tests of the file loaders first write their scripts into the temporary root.
class luaBaseExtras : public TEST::ScriptFileState {};

TEST_F(luaBaseExtras, AssertAndErrorReportWithoutUnwinding)
{
    // A failed assert returns its first argument and error() simply returns, so the code after
    // them runs on, as 'ran on' shows. Only assert without any argument raises. When error() gets
    // a coroutine first, the message is its second argument.
    Check({
        {"assert(false)", "false", "Assert failed"},
        {"assert(nil, 'custom'), assert(1, 'unused')", "nil 1", "custom"},
        {"(function() error('oops') return 'ran on' end)()", "ran on", "oops"},
        {"select('#', error())", "0", "unknown lua error"},
        {"(function() error(coroutine.create(function() end), 'in thread') return 'back' end)()", "back", "in thread"},
        {"pcall(assert)", "false bad argument #1 to '?' (value expected)"},
        {"dbg(1, 2), select('#', dbg())", "nil 0"},
    });
}

TEST_F(luaBaseExtras, ParameterHelpers)
{
    // A nil in the middle makes pack_params store the count in n, because the length operator
    // can't be relied on with holes. Trailing nils are dropped instead: (1, 2, nil) leaves length
    // 2 and no n, and with nothing left no table is returned at all. unpack_params follows n, even
    // as a text: {1, n = '2'} gives 1 and nil. remove_prefix returns no value when the prefix
    // doesn't match.
    Check({
        {"(function() local t = pack_params(1, nil, 3) return t[1], t[2], t[3], t.n end)()", "1 nil 3 3"},
        {"(function() local t = pack_params(1, 2, nil) return #t, t.n end)()", "2 nil"},
        {"select('#', pack_params(nil)), select('#', pack_params())", "0 0"},
        {"unpack_params({1, nil, 3, n = 3})", "1 nil 3"},
        {"unpack_params({1, 2, 3}, 2), unpack_params({1, 2, 3}, 2, 2)", "2 2"},
        {"select('#', unpack_params({1, 2}, 3)), select('#', unpack_params(5)), select('#', unpack_params({}))",
            "0 0 0"},
        {"unpack_params({1, n = '2'})", "1 nil"},
        {"unpack_params({1}, 'x')", "false", "ORB::l_unpack: "},
        {"unpack_params({}, 1, 100000000)", "false", "ORB::l_unpack: lua_checkstack(L, lua_gettop(L) + to-from+1)"},
        {"count_params(nil, nil), count_params()", "2 0"},
        {"remove_prefix('abc', 'ab'), select('#', remove_prefix('abc', 'b')), remove_prefix(123, 1)", "c 0 23"},
        {"select('#', remove_prefix('a', 'ab')), select('#', remove_prefix({}, ''))", "0 0"},
        {"hex_dump('AB'), hex_dump({}) == ''", "41 42 AB true"},
    });
}

TEST_F(luaBaseExtras, LessThanIsATotalOrder)
{
    // Values of different types have a fixed order too: nil before numbers, numbers before
    // strings, tables before functions. Equal values give false, as a sort comparison must, and
    // missing arguments count as nil.
    Check({
        {"lessthan(nil, 0), lessthan(0, '0'), lessthan(true, false), lessthan(false, true)", "true true false true"},
        {"lessthan(1, 2), lessthan(2, 1), lessthan('a', 'b'), lessthan(nil, nil), lessthan()", "true false true false false"},
        {"lessthan(point(0, 0), point(1, 1)), lessthan(point(1, 1), point(0, 0)), lessthan(point(1, 1), point(1, 1))",
            "true false false"},
        {"lessthan(nil), lessthan(nil, {}) , lessthan({}, print)", "false true true"},
    });
}

TEST_F(luaBaseExtras, TableForeachv)
{
    // The callback receives only the value, and its first result that isn't nil ends the walk and
    // is returned: here 2 * 10, before 3 is visited. Wrong arguments raise in foreachv but are
    // only reported by sortby_field.
    Check({
        {"table.foreachv({1, 2, 3}, function(v) if v == 2 then return v * 10 end end)", "20"},
        {"select('#', table.foreachv({1, 2}, function() end))", "0"},
        {"pcall(table.foreachv, 1, print)", "false bad argument #1 to '?' (table expected, got number)"},
        {"pcall(table.foreachv, {}, 1)", "false bad argument #2 to '?' (function expected, got number)"},
        {"table.sortby_field(5, 'a')", "false", "ORB::l_sortby: lua_type(L, 1) == LUA_TTABLE"},
    });
}

TEST_F(luaBaseExtras, LoadsFilesThroughTheFileSystem)
{
    m_folder.WriteFile("ok.lua", "return 1 + ...");
    // These three bytes are the UTF-8 byte order mark, which Lua's parser would reject as a
    // symbol, so the loader has to skip it.
    m_folder.WriteFile("bom.lua", "\xEF\xBB\xBFreturn 'bom'");
    m_folder.WriteFile("bad.lua", "return = 1");
    // The same syntax error comes back from loadfile as nil and a message, but is raised by
    // dofile.
    Check({
        {"loadfile('ok.lua')(2)", "3"},
        {"loadfile('nope.lua')", "nil cannot read nope.lua: File Not Found"},
        {"loadfile('bad.lua')", "nil bad.lua:1: unexpected symbol near '='"},
        {"loadfile('bom.lua')(), dofile('bom.lua')", "bom bom"},
        {"loadfile(5)", "nil", "ORB::LuaLoadFile: "},
        {"dofile()", "nil", "ORB::LuaDoFile: "},
        {"pcall(dofile, 'bad.lua')", "false bad.lua:1: unexpected symbol near '='"},
    });
}

TEST_F(luaBaseExtras, ModuleLoaderSearchesTheTemplates)
{
    m_folder.WriteFile("mods/a/b.lua", "return {name = ...}");
    m_folder.WriteFile("mods/broken.lua", "x = = 1");
    m_folder.WriteFile("mods/bommod.lua", "\xEF\xBB\xBFreturn 'bom module'");
    // The doubled semicolon leaves an empty template, which is passed over: the message for 'x.y'
    // lists only two files. Dots in a module name become slashes, so 'a.b' is found as
    // mods/a/b.lua and gets its own name as its argument. The row that sets package.path to a
    // number has to stay last, since it spoils the path for any later search.
    Run("package.path = 'none/?.lua;;mods/?.lua'");
    Check({
        {"require('a.b').name", "a.b"},
        {"require('bommod')", "bom module"},
        {"pcall(require, 'broken')",
            "false error loading module 'broken' from file 'mods/broken.lua':\n\tmods/broken.lua:1: unexpected symbol "
            "near '='"},
        {"package.loaders[2]('x.y')", "\n\tno file 'none/x/y.lua'\n\tno file 'mods/x/y.lua'"},
        {"(function() package.path = 5 return pcall(package.loaders[2], 'x') end)()",
            "false 'package.path' must be a string"},
    });
}

TEST_F(luaBaseExtras, LoadfileParamsSetTheCompileSwitches)
{
    // The switches act when a chunk is compiled, not when it runs. f is compiled with the first
    // one off and called after it is on again, yet its assert(false) leaves no report and 1 is
    // returned.
    Check({
        {"(function() set_loadfile_params(false, true) local f = loadstring('assert(false) return 1') "
         "set_loadfile_params(true, true, false) return f() end)()",
            "1"},
        {"select('#', set_loadfile_params())", "0"},
    });
    // The switches outlast the call that sets them, so the test ends by setting these values once
    // more after the call without arguments.
    Run("set_loadfile_params(true, true, false)");
}

}  // namespace
