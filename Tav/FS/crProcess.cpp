// Running a child process with its output captured into blocks.
#include "Tav/FS/crProcess.h"

#include "Platform/PlatformProcess.h"
#include "Tav/Core/crError.h"

#include <cstring>
#include <string>

namespace TAV {

const char g_szErrRunProcess[] = "Error running proccess";

namespace {
void FillBlock(IBlock* pBlock, const std::string& sData)
{
    if (!pBlock)
        return;
    uint32_t uCount = uint32_t(sData.size());
    // The zero byte after the data stays behind the block's end, where text readers of the
    // block's memory find it.
    if (pBlock->SetSize(uCount + 1))
        return;
    const char cZero = 0;
    pBlock->Write(0, sData.data(), uCount);
    pBlock->Write(uCount, &cZero, 1);
    pBlock->SetSize(uCount);
}
}  // namespace

const char* RunProcess(ProcessRequest& request)
{
    RefPtr<IBlock> pOut = request.m_pOut, pErr = request.m_pErr;
    request.m_pOut = nullptr;
    request.m_pErr = nullptr;
    PLAT::ChildRequest child;
    child.m_szWorkDir = request.m_szWorkDir;
    child.m_szCommandLine = request.m_szCommandLine;
    child.m_ppArgv = request.m_ppArgv;
    static const int s_niceOf[] = {19, 10, 0};
    child.m_nNice = request.m_nPriority >= 0 && request.m_nPriority <= 2 ? s_niceOf[request.m_nPriority] : 0;
    child.m_bCapture = pOut || pErr;
    child.m_uCaptureLimit = kProcessOutputLimit;
    PLAT::ChildResult result;
    if (!PLAT::RunChild(child, result))
        return FormatError(g_szErrRunProcess, "%s: %s", result.m_szFailedStep, strerror(result.m_nErrno));
    FillBlock(pOut.Get(), result.m_sOut);
    FillBlock(pErr.Get(), result.m_sErr);
    if (request.m_pExitCode)
        *request.m_pExitCode = result.m_nExitCode;
    return nullptr;
}

}  // namespace TAV
