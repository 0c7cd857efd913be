// Grid files on the engine's file system: writing and reading the "ZLIB"-compressed stream of one grid, and files that replace their old content only when complete.
#include "Orb/Grid/GridFile.h"

#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsTransFS.h"

namespace ORB {

namespace {

constexpr uint32_t kGridFilePage = 1048576;
constexpr int32_t kGridFileLevel = 9;
constexpr uint32_t kLoadStep = 262144;
constexpr uint32_t kModeRead = 0x11;
constexpr uint32_t kModeWrite = 0x3F;
// Stream header (tag, version, flags), object tag, side and name length before the cells.
constexpr uint32_t kGridFileHeader = 24;

bool IsGridTag(uint32_t uTag)
{
    for (int32_t nBits : {1, 8, 16, 32})
        if (uTag == GridTagForBits(nBits) || uTag == TAV::SwapBytes32(GridTagForBits(nBits)))
            return true;
    return false;
}

}  // namespace

const char* CheckScriptPath(const std::string& sPath)
{
    if (!TAV::IsConfinedPath(sPath.c_str()))
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "path '%s' leaves the game's folders", sPath.c_str());
    return nullptr;
}

CReplacingFile::~CReplacingFile()
{
    if (m_bOpen)
        TAV::FS::Delete(m_sTemp.c_str());
}

const char* CReplacingFile::Open(TAV::RefPtr<TAV::IBlock>& out)
{
    const char* szErr = TAV::FS::Open(out, m_sTemp.c_str(), kModeWrite);
    m_bOpen = szErr == nullptr;
    return szErr;
}

const char* CReplacingFile::Commit()
{
    // The temporary file is gone after a failed replace as after a successful one.
    m_bOpen = false;
    return TAV::FS::ReplaceFile(m_sTemp.c_str(), m_sPath.c_str());
}

const char* WriteGridFile(BaseGrid* pGrid, const std::string& sPath)
{
    CReplacingFile file(sPath);
    {
        TAV::RefPtr<TAV::IBlock> pFile, pZlib;
        if (const char* szErr = file.Open(pFile))
            return szErr;
        if (const char* szErr = TAV::CreateZlibBlock(pZlib, pFile, kGridFilePage, kGridFileLevel))
            return szErr;
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            uint32_t uTag = GridTagForBits(pGrid->GetBitsPerCell());
            if (const char* szErr = TAV::OpenPersistWriteStream(pStream, pZlib, uTag, 1))
                return szErr;
            if (const char* szErr = PersistGridRef(pStream.Get(), pGrid))
                return szErr;
        }
        if (const char* szErr = pZlib->Flush())
            return szErr;
        pZlib = nullptr;
        if (const char* szErr = pFile->Flush())
            return szErr;
    }
    return file.Commit();
}

const char* ReadGridFile(const std::string& sPath, int32_t nBits, GridHolder& pOut)
{
    TAV::RefPtr<TAV::IBlock> pFile, pMem;
    if (const char* szErr = TAV::FS::Open(pFile, sPath.c_str(), kModeRead))
        return szErr;
    // Nothing a side within the limit could need: the decoded size alone refuses a bomb.
    uint64_t uLimit = kGridFileHeader + GridPayloadSize(TAV::Float32, uint32_t(kGridMaxSide));
    if (pFile->GetSize() > uLimit)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "grid file '%s' of %u bytes is larger than any grid",
                                sPath.c_str(), pFile->GetSize());
    TAV::CreateMemBlock(pMem, kLoadStep);
    if (const char* szErr = TAV::CopyBlock(pFile, pMem))
        return szErr;
    pFile = nullptr;
    return ReadGridBlock(pMem, nBits, pOut);
}

const char* ReadGridBlock(const TAV::RefPtr<TAV::IBlock>& pBlock, int32_t nBits, GridHolder& pOut)
{
    pOut.reset();
    uint32_t uExpected = GridTagForBits(nBits);
    uint8_t aFirst[4] = {};
    uint32_t uFirst = 0;
    if (pBlock->GetSize() >= 4 && !pBlock->Read(0, aFirst, 4))
        uFirst = TAV::LoadLE32(aFirst);
    // Another grid class's header would otherwise be taken for a headerless legacy stream.
    if (uFirst != uExpected && uFirst != TAV::SwapBytes32(uExpected) && IsGridTag(uFirst))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "grid file does not hold a grid of %d bits", nBits);
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, uExpected))
        return szErr;
    // Only a grid class is made: a stream naming another class (an entity, a realm) would build
    // objects that reference more objects, which nobody owns once its data turns out bad.
    uint32_t uTag = 0;
    if (const char* szErr = pStream->Persist(uTag))
        return szErr;
    TAV::IPersistent* pObject = IsGridTag(uTag) ? TAV::GetPersistFactory()->Create(uTag) : nullptr;
    pOut.reset(dynamic_cast<BaseGrid*>(pObject));
    if (!pOut) {
        delete pObject;
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "grid file holds no grid");
    }
    if (const char* szErr = pOut->Persist(pStream.Get())) {
        pOut.reset();
        return szErr;
    }
    return nullptr;
}

}  // namespace ORB
