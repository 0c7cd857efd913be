// A world whose scripts reach the engine's two export tables and the Utf8 table as the game opens them, on top of the object script fixture.
#pragma once

#include "Orb/ScriptApi/EngineExports.h"
#include "support/ObjectScriptFixture.h"

namespace TEST {

class EngineExportsFixture : public ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        ORB::LuaRegisterEngineExports(L);
        ORB::LuaRegisterEntityExports(L);
        Run(R"(
function hex(s) return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end)) end
function list(t) local o = {} for i, v in ipairs(t) do o[i] = tostring(v) end return table.concat(o, " ") end
)");
        Reports().clear();
    }
};

}  // namespace TEST
