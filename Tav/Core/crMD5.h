// MD5 digests (RFC 1321) behind the small hash interface used for file and cache keys.
#pragma once

#include <nettle/md5.h>

#include <cstdint>

namespace TAV {

// A message digest. Use: Init (optional on a fresh object), any number of Update calls, Final,
// then GetDigest or GetHexDigest. A finished object starts over only after Init.
class IHash
{
public:
    virtual ~IHash() = default;
    virtual void Init() = 0;
    virtual void Update(const void* pData, uint32_t uSize) = 0;
    // Finishes the digest and produces its hexadecimal text.
    virtual void Final() = 0;
    // The digest bytes; valid after Final.
    virtual const uint8_t* GetDigest() const = 0;
    virtual uint32_t GetDigestSize() const = 0;
    // Lower-case hexadecimal text of the digest (high nibble first), NUL-terminated.
    virtual const char* GetHexDigest() const = 0;
};

// MD5 over nettle's implementation.
class MD5Hash : public IHash
{
public:
    MD5Hash() { Init(); }
    void Init() override;
    void Update(const void* pData, uint32_t uSize) override;
    void Final() override;
    const uint8_t* GetDigest() const override { return m_Digest; }
    uint32_t GetDigestSize() const override { return 16; }
    const char* GetHexDigest() const override { return m_szHex; }

private:
    md5_ctx m_Context;
    uint8_t m_Digest[MD5_DIGEST_SIZE] = {};
    char m_szHex[2 * MD5_DIGEST_SIZE + 1] = {};
};

// A new MD5 hash, ready for Update; owned by the caller (delete it).
IHash* CreateMD5Hash();

} // namespace TAV
