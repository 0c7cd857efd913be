// Ranges of device vertex and index buffers as their users hold them, and the manager interfaces that hand the ranges out.
#pragma once
#include <cstdint>

namespace GX {

class VertexBuffer;
class IndexBuffer;

// Hands out vertex ranges; Free is called when a range it handed out (with itself as manager)
// is emptied or destroyed.
class IVBManager {
public:
    virtual void Free(VertexBuffer* pBuffer) = 0;
    virtual ~IVBManager() = default;
};

class IIBManager {
public:
    virtual void Free(IndexBuffer* pBuffer) = 0;
    virtual ~IIBManager() = default;
};

// A range of a device vertex buffer (handle, byte offset, vertex count, stride) and the manager
// to tell when it goes (null: nobody). Plain member of its owner; device work on the render
// thread through GX::g_pRenderDevice.
class VertexBuffer {
public:
    explicit VertexBuffer(const char* szName = "") : m_szName(szName) {}
    // Copies the range; the copy has no manager and the destination keeps its own.
    VertexBuffer(const VertexBuffer& other);
    VertexBuffer& operator=(const VertexBuffer& other);
    // Tells the manager and empties the range.
    virtual ~VertexBuffer();
    // Maps nCount vertices from nFirst (nCount 0: to the end of the device buffer); null when
    // the device refuses the lock.
    virtual void* Lock(int32_t nFirst, int32_t nCount, int32_t nLockFlags);
    void Unlock();
    // Binds the range as stream 0.
    void Bind();
    // Tells the manager (which is then cleared) and empties the range: handle and offset -1,
    // count and stride 0.
    void Clear();

    IVBManager* m_pManager = nullptr;
    int32_t m_nHandle = -1;
    int32_t m_nOffset = -1;  // bytes into the device buffer
    int32_t m_nCount = 0;
    int32_t m_nStride = 0;
    const char* m_szName;  // for debugging; a literal
};

// A range of a device index buffer of 16-bit indices.
class IndexBuffer {
public:
    IndexBuffer() = default;
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;
    virtual ~IndexBuffer();
    // Maps nCount indices from nFirst for writing; null when the device refuses.
    void* Lock(int32_t nFirst, int32_t nCount);
    void Unlock();
    void Bind();
    void Init(int32_t nHandle, int32_t nOffset, int32_t nCount);
    void Clear();

    IIBManager* m_pManager = nullptr;
    int32_t m_nHandle = -1;
    int32_t m_nOffset = -1;  // bytes
    int32_t m_nCount = 0;
};

}  // namespace GX
