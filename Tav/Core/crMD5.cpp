// MD5 (RFC 1321) over nettle, with the digest's hexadecimal text.
#include "Tav/Core/crMD5.h"

namespace TAV {

void MD5Hash::Init()
{
    md5_init(&m_Context);
}

void MD5Hash::Update(const void* pData, uint32_t uSize)
{
    md5_update(&m_Context, uSize, static_cast<const uint8_t*>(pData));
}

void MD5Hash::Final()
{
    // nettle starts the context over after the digest, which also clears the buffered message bytes.
    md5_digest(&m_Context, sizeof(m_Digest), m_Digest);
    static const char s_Hex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof(m_Digest); ++i) {
        m_szHex[2 * i] = s_Hex[m_Digest[i] >> 4];
        m_szHex[2 * i + 1] = s_Hex[m_Digest[i] & 15];
    }
    m_szHex[2 * sizeof(m_Digest)] = 0;
}

IHash* CreateMD5Hash()
{
    return new MD5Hash;
}

}  // namespace TAV
