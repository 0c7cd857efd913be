// The asynchronous grass file operations of the script table "async": AsyncSaveGrass and AsyncLoadGrass.
#pragma once

#include "Orb/Script/luaAsyncOp.h"

#include <string>

struct lua_State;

namespace ORB {

// Saves or loads the current map's grass file through the world renderer on an "IO Task" worker;
// the result is the error text alone, or nothing.
class AsyncGrassOp : public AsyncTaskOp {
public:
    // Exactly one string argument, the file name; else "bad params".
    int ReadParams(lua_State* L) override;
    int PushResults(lua_State* L) override;

protected:
    virtual const char* Name() const = 0;

    std::string m_path;
    std::string m_error;
};

class AsyncSaveGrass : public AsyncGrassOp {
public:
    void Main() override;

private:
    const char* Name() const override { return "ORB::AsyncSaveGrass::ReadParams"; }
};

class AsyncLoadGrass : public AsyncGrassOp {
public:
    void Main() override;

private:
    const char* Name() const override { return "ORB::AsyncLoadGrass::ReadParams"; }
};

// Adds both starters to the table "async".
void LuaRegisterAsyncGrass(lua_State* L);

}  // namespace ORB
