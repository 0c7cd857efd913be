// A brush pattern: a grey-level image read from a TGA or DDS file, sampled with a rotation and a scale and repeating in both directions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace EDIT {

// The patterns' side limit: larger images are refused at load.
constexpr int32_t kMaxPatternSide = 4096;

class BrushPattern {
public:
    BrushPattern() = default;
    // Loads the file; a failure leaves the pattern without pixels.
    explicit BrushPattern(const char* szPath);

    // Replaces the pixels by the file's grey levels ((B + G + R) / 3): DXT1/3/5 and the plain
    // formats the converter reads. Null on success, else the error, with one log line when the
    // image itself is refused (a side not a power of two or above 4096, another format). The
    // pattern is left empty on any failure.
    const char* Load(const char* szPath);
    // The grey level at (x, y) in pattern space, bilinear over the rotated and scaled image; 0
    // for an empty pattern.
    int32_t Sample(int32_t x, int32_t y) const;
    void SetAngleScale(float fAngle, float fScale)
    {
        m_fAngle = fAngle;
        m_fScale = fScale;
    }
    void Free();
    bool IsEmpty() const { return m_Pixels.empty(); }

    std::string m_sPath;
    std::vector<uint8_t> m_Pixels;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    float m_fAngle = 0.0f;  // degrees
    float m_fScale = 1.0f;
};

}  // namespace EDIT
