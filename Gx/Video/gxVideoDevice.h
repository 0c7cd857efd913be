// The part of the render device the video player uses (textures and shader texture parameters), and its default that keeps textures as memory images.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace GX {

// Render thread only, like the device it stands for.
class IVideoDevice {
public:
    virtual ~IVideoDevice() = default;
    // A texture of uWidth x uHeight with uLevels mip levels in the device's format code and
    // usage code; its id, or -1 on failure.
    virtual int32_t CreateTexture(uint32_t uWidth, uint32_t uHeight, uint32_t uLevels, int32_t nFormat, int32_t nUsage) = 0;
    // Copies uWidth x uHeight bytes (rows nStride apart) into level 0 of the texture.
    virtual bool UpdateTexture(int32_t nTexture, const uint8_t* pData, uint32_t uWidth, uint32_t uHeight, int32_t nStride) = 0;
    virtual void ReleaseResource(int32_t nTexture) = 0;
    // The shader program's parameter of that name; -1 when it has none.
    virtual int32_t FindShaderParam(int32_t nShader, const char* szName) = 0;
    // Sets the texture (-1: none) on the parameter.
    virtual void SetShaderTexture(int32_t nShader, int32_t nParam, int32_t nTexture) = 0;
};

// One-byte-per-texel textures in memory (at most kMaxTextureSize a side), numbered from a table whose free entries are reused;
// every shader has the parameters "tex_Y", "tex_Cb" and "tex_Cr" (0, 1, 2). Used until a render
// device exists, so the upload path runs and nothing is drawn.
class MemoryVideoDevice : public IVideoDevice {
public:
    // The largest side CreateTexture accepts.
    static constexpr uint32_t kMaxTextureSize = 4096;

    struct Image {
        bool m_bUsed = false;
        uint32_t m_uWidth = 0;
        uint32_t m_uHeight = 0;
        std::vector<uint8_t> m_texels;
    };

    int32_t CreateTexture(uint32_t uWidth, uint32_t uHeight, uint32_t uLevels, int32_t nFormat, int32_t nUsage) override;
    bool UpdateTexture(int32_t nTexture, const uint8_t* pData, uint32_t uWidth, uint32_t uHeight, int32_t nStride) override;
    void ReleaseResource(int32_t nTexture) override;
    int32_t FindShaderParam(int32_t nShader, const char* szName) override;
    void SetShaderTexture(int32_t nShader, int32_t nParam, int32_t nTexture) override;

    // A copy of the texture (an unused one when the id is not live).
    Image GetImage(int32_t nTexture);
    // The texture last set on the parameter (of any shader); -1 when none.
    int32_t GetBoundTexture(int32_t nParam);
    int32_t GetLiveTextureCount();

private:
    std::mutex m_lock;
    std::vector<Image> m_images;
    int32_t m_nBound[3] = {-1, -1, -1};
};

// The device in use; never null (the memory device until a renderer replaces it).
extern IVideoDevice* g_pVideoDevice;
MemoryVideoDevice* GetMemoryVideoDevice();

}  // namespace GX
