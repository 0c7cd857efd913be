// Writing a saved game beside its target and moving it over, and reading one back with everything it read dropped on failure.
#include "Orb/World/SaveGame.h"

#include "Orb/Script/luaPersist.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crRandom.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"

#include <string>

namespace ORB {

namespace {

constexpr uint32_t kSaveGameTag = TAV::ClassTag("svgm");
constexpr uint32_t kPageSize = 0x20000;
constexpr int32_t kZlibLevel = 7;
constexpr uint32_t kModeWriteNew = 0x2F;
constexpr uint32_t kModeRead = 0x11;
// Saved-game streams run to megabytes: grown a megabyte at a time.
constexpr uint32_t kStreamAllocStep = 1u << 20;

// What a failed load puts back.
struct SessionBackup {
    explicit SessionBackup(GameSession& s)
        : m_nInterface(s.GetInterfaceTime()), m_nReal(s.GetRealTime()), m_nGame(s.GetGameTime()),
          m_nFactor(s.GetTimeFactor()), m_bStopped(s.IsTimeStopped()), m_bFlow(s.GetFlowFlag()),
          m_Random(s.GetRandom())
    {
    }
    void Restore(GameSession& s) const
    {
        s.SetClocks(m_nInterface, m_nReal, m_nGame);
        s.SetTimeFlow(m_bStopped, m_bFlow, m_nFactor);
        s.GetRandom() = m_Random;
    }

    int32_t m_nInterface, m_nReal, m_nGame, m_nFactor;
    bool m_bStopped, m_bFlow;
    TAV::RandomGenMercenneTwister m_Random;
};

const char* WriteSave(const char* szPath)
{
    TAV::RefPtr<TAV::IBlock> pFile;
    if (const char* szErr = TAV::FS::Open(pFile, szPath, kModeWriteNew))
        return szErr;
    TAV::RefPtr<TAV::IBlock> pZip;
    if (const char* szErr = TAV::CreateZlibBlock(pZip, pFile, kPageSize, kZlibLevel))
        return szErr;
    // The stream is made in memory first, so that its pages can be compressed side by side on
    // the CPU workers; the file gets the bytes the paged block would have written page by page.
    TAV::RefPtr<TAV::IBlock> pStream;
    TAV::CreateMemBlock(pStream, kStreamAllocStep);
    const char* szErr = SaveGameToBlock(pStream);
    if (!szErr)
        szErr = static_cast<TAV::CPageCompressBlock*>(pZip.Get())
                    ->WriteAll(static_cast<const uint8_t*>(pStream->GetData()), pStream->GetSize());
    pStream = nullptr;
    // Each layer is flushed on its own so that a late write error (a full disk) is seen here,
    // not lost in a destructor.
    if (!szErr)
        szErr = pZip->Flush();
    pZip = nullptr;
    if (!szErr)
        szErr = pFile->Flush();
    return szErr;
}

}  // namespace

const char* SaveGameToBlock(const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    if (!g_pGameSession)
        return TAV::FormatError(TAV::g_szErrNotReady, "no game session to save");
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistWriteStream(pStream, pBlock, kSaveGameTag, kSaveGameVersion))
        return szErr;
    if (const char* szErr = g_pGameSession->Persist(pStream.Get()))
        return szErr;
    return SaveLuaGameData(pStream.Get());
}

const char* LoadGameFromBlock(const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    if (!g_pGameSession)
        return TAV::FormatError(TAV::g_szErrNotReady, "no game session to load into");
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, kSaveGameTag))
        return szErr;
    // The reader leaves a foreign file to its caller: without the tag the header was not read.
    if (!(pStream->m_uFlags & TAV::IPersistStream::kFlagWritten))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "no saved game");
    if (pStream->m_uVersion > kSaveGameVersion)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "saved game version %u", pStream->m_uVersion);

    GameSession& session = *g_pGameSession;
    const SessionBackup backup(session);
    const char* szErr = session.Persist(pStream.Get());
    if (!szErr)
        szErr = LoadLuaGameData(pStream.Get());
    pStream = nullptr;
    if (szErr) {
        session.DeleteRealm();
        ResetHandlePool();
        backup.Restore(session);
        return szErr;
    }
    if (Realm* pRealm = GameSession::GetRealm(); pRealm && pRealm->m_pRoads)
        GetEngineServices().Roads().RebuildFromMap(pRealm);
    return nullptr;
}

const char* SaveGame(const char* szPath)
{
    if (const char* szErr = TAV::CheckChangeablePath(szPath))
        return szErr;
    if (!g_pGameSession)
        return TAV::FormatError(TAV::g_szErrNotReady, "no game session to save");
    return TAV::FS::WriteReplacingFile(szPath, WriteSave);
}

const char* LoadGame(const char* szPath)
{
    ResetHandlePool();
    if (!g_pGameSession)
        return TAV::FormatError(TAV::g_szErrNotReady, "no game session to load into");
    TAV::RefPtr<TAV::IBlock> pFile;
    if (const char* szErr = TAV::FS::Open(pFile, szPath, kModeRead))
        return szErr;
    // A paged file is decompressed on the CPU workers ahead of the stream, which reads it from
    // memory. A page that does not decode cleanly is read through the paged block itself, which
    // meets that fault where the stream reaches it, as it always did.
    if (auto* pPaged = dynamic_cast<TAV::CPageCompressBlock*>(pFile.Get())) {
        TAV::RefPtr<TAV::IBlock> pStream;
        if (!pPaged->ReadAhead(pStream))
            return LoadGameFromBlock(pStream);
    }
    return LoadGameFromBlock(pFile);
}

}  // namespace ORB
