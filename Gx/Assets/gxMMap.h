// Memory-mapped files, with the sequential reader over a mapping and the file writer beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace GX {

extern const char g_szErrMMapLoadable[];  // "MMapLoadable Error"

class IMMap {
public:
    virtual const void* GetData() = 0;  // null for an empty file
    virtual uint64_t GetSize() = 0;
    virtual ~IMMap() = default;
};

// A whole file mapped read-only; the destructor unmaps the view and closes the file.
class CMMap : public IMMap {
public:
    // Opens and maps a native path; the file system's error category on failure.
    static const char* Open(const char* szPath, std::unique_ptr<CMMap>& out);
    ~CMMap() override;
    CMMap(const CMMap&) = delete;
    CMMap& operator=(const CMMap&) = delete;

    const void* GetData() override { return m_pView; }
    uint64_t GetSize() override { return m_uSize; }

private:
    CMMap(int fd, const void* pView, uint64_t uSize) : m_fd(fd), m_pView(pView), m_uSize(uSize) {}

    int m_fd;
    const void* m_pView;
    uint64_t m_uSize;
};

// Reads a mapping front to back; a read past its end reads nothing and fails.
class CMMapReader {
public:
    explicit CMMapReader(IMMap* pMap) : m_pMap(pMap) {}
    const char* Read(void* pOut, uint32_t uBytes);
    const char* Seek(uint64_t uPosition);
    uint64_t GetPosition() const { return m_uPosition; }

private:
    IMMap* m_pMap;
    uint64_t m_uPosition = 0;
};

// Appends to a native file, created or truncated by Open.
class CMMapWriter {
public:
    ~CMMapWriter();
    const char* Open(const char* szPath);
    const char* Write(const void* pData, uint32_t uBytes);
    void Close();

private:
    int m_fd = -1;
};

}  // namespace GX
