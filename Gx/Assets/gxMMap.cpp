// Memory-mapped files over the platform's mapping, the reader over a mapping and the writer beside it.
#include "Gx/Assets/gxMMap.h"

#include <cstring>

#include "Platform/PlatformFile.h"
#include "Tav/Core/crError.h"

namespace GX {

// Maps whole files for reading and writes new ones through a descriptor. CMMap::Open hands out an
// object that owns both view and descriptor, or leaves out null; a CMMapReader copies from a
// mapping at its own position and does not own it, so the mapping must outlive the reader.
// CMMapWriter needs a successful Open before Write.
const char g_szErrMMapLoadable[] = "MMapLoadable Error";

const char* CMMap::Open(const char* szPath, std::unique_ptr<CMMap>& out)
{
    out.reset();
    PLAT::FileOpenFlags flags;
    flags.bRead = true;
    int fd = -1;
    if (int nErr = PLAT::FileOpen(szPath, flags, fd))
        return TAV::FormatError(TAV::g_szErrFileNotFound, "%s (error %d)", szPath, nErr);
    uint64_t uSize = 0;
    const void* pView = nullptr;
    int nErr = PLAT::FileGetSize(fd, uSize);
    if (!nErr)
        nErr = PLAT::FileMapRead(fd, uSize, pView);
    // The descriptor is open at this point and no CMMap owns it yet, so it is closed by hand.
    if (nErr) {
        PLAT::FileClose(fd);
        return TAV::FormatError(TAV::g_szErrFileSystem, "cannot map %s (error %d)", szPath, nErr);
    }
    out.reset(new CMMap(fd, pView, uSize));
    return nullptr;
}

CMMap::~CMMap()
{
    PLAT::FileUnmap(m_pView, m_uSize);
    PLAT::FileClose(m_fd);
}

const char* CMMapReader::Read(void* pOut, uint32_t uBytes)
{
    const uint64_t uSize = m_pMap->GetSize();
    // Compared by subtraction, as position plus length could wrap; a failed read leaves the
    // position where it was.
    if (m_uPosition > uSize || uBytes > uSize - m_uPosition)
        return TAV::FormatError(g_szErrMMapLoadable, "trying to seek after the end of t he file");
    // An empty mapping has null data, which memcpy must not be given even for 0 bytes.
    if (uBytes)
        memcpy(pOut, static_cast<const uint8_t*>(m_pMap->GetData()) + m_uPosition, uBytes);
    m_uPosition += uBytes;
    return nullptr;
}

const char* CMMapReader::Seek(uint64_t uPosition)
{
    if (uPosition > m_pMap->GetSize())
        return TAV::FormatError(g_szErrMMapLoadable, "trying to seek after the end of t he file");
    m_uPosition = uPosition;
    return nullptr;
}

CMMapWriter::~CMMapWriter()
{
    Close();
}

const char* CMMapWriter::Open(const char* szPath)
{
    Close();
    PLAT::FileOpenFlags flags;
    flags.bWrite = true;
    flags.bCreate = true;
    if (int nErr = PLAT::FileOpen(szPath, flags, m_fd)) {
        m_fd = -1;
        return TAV::FormatError(TAV::g_szErrFileSystem, "cannot open %s (error %d)", szPath, nErr);
    }
    PLAT::FileTruncate(m_fd, 0);
    return nullptr;
}

const char* CMMapWriter::Write(const void* pData, uint32_t uBytes)
{
    if (m_fd < 0)
        return TAV::FormatError(g_szErrMMapLoadable, "fail not oppened");
    size_t uDone = 0;
    PLAT::WriteFully(m_fd, pData, uBytes, -1, uDone);
    if (uDone != uBytes)
        return TAV::FormatError(g_szErrMMapLoadable, "trying to write %d, written %d", int(uBytes), int(uDone));
    return nullptr;
}

void CMMapWriter::Close()
{
    // A negative descriptor means closed, so Open and the destructor can call this whether or not
    // a file is open.
    if (m_fd >= 0)
        PLAT::FileClose(m_fd);
    m_fd = -1;
}

}  // namespace GX
