// Asynchronous script operations that run a process or an HTTP request on a thread of their own.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orb/Script/luaAsyncOp.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/Net/netHttpRequest.h"

namespace ORB {

// Appends one pair per entry whose key and value are strings or numbers (numbers as decimal
// text), in traversal order; a non-table gives nothing.
void LuaReadStringPairs(lua_State* L, int nIndex, std::vector<TAV::HttpFormField>& out);
// Appends one part per entry with a string or number key: a non-empty text value is the path; a
// table value gives the path (element 1, non-empty), content type and open mode ("binary", "r").
// m_fileName is the path; m_contentType and the open mode go to the part and modes.
void LuaReadFormParts(lua_State* L, int nIndex, std::vector<TAV::HttpFormPart>& out, std::vector<std::string>& modes);

class AsyncExec : public AsyncThreadOp {
public:
    void Main() override;
    int PushResults(lua_State* L) override;
    int ReadParams(lua_State* L) override;

    std::string m_command;
    std::string m_workDir;
    bool m_bHidden = false;
    bool m_bCapture = false;
    bool m_bBelowNormal = false;
    const char* m_szError = nullptr;
    int m_nExitCode = 0;
    TAV::RefPtr<TAV::IBlock> m_out, m_err;
};

class AsyncWebGet : public AsyncThreadOp {
public:
    void Main() override;
    void Cancel() override;
    int PushResults(lua_State* L) override;
    int ReadParams(lua_State* L) override;

protected:
    // Performs the request unless the operation was stopped meanwhile.
    void Run(std::unique_ptr<TAV::HttpRequest> pRequest);
    // The response capacity and body size a script may ask for.
    static constexpr int32_t kMaxSize = 0x1000000;

    std::string m_url;
    int32_t m_nChunkSize = 1024;
    std::vector<TAV::HttpFormField> m_fields;
    std::vector<TAV::HttpFormField> m_headers;
    std::mutex m_requestLock;  // Cancel comes from the game thread while Main sets the request
    std::unique_ptr<TAV::HttpRequest> m_pRequest;
};

class AsyncWebPost : public AsyncWebGet {
public:
    void Main() override;
    int PushResults(lua_State* L) override;
    int ReadParams(lua_State* L) override;

private:
    int32_t m_nMaxBodySize = 0;
    const char* m_szErrorFile = nullptr;
    std::vector<TAV::HttpFormPart> m_parts;
    std::vector<std::string> m_modes;
};

}  // namespace ORB
