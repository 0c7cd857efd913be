// The mini FPS meter: frame-time statistics over 0.3 s windows, the seven-segment glyph mesh and the meter's lines drawn over the finished frame in developer mode with "MiniFPSCounter.fx".
#pragma once
#include "Orb/Script/luaConfigVars.h"

#include <cstdint>
#include <vector>

namespace GX {

// Frame times in 10 µs units; every window of more than 0.3 s publishes its mean and standard
// deviation, which are returned until the next window closes (0 before the first).
class FrameTimeStats {
public:
    void Update(int64_t nNow, int32_t& nMean, int32_t& nDeviation);

private:
    bool m_bStarted = false;
    int64_t m_nLast = 0;
    int64_t m_nWindowStart = 0;
    uint64_t m_uSumSquares = 0;
    int32_t m_nCount = 0;
    int32_t m_nMean = 0;
    int32_t m_nDeviation = 0;
};

// The process's statistics at the current time; once per drawn frame.
void UpdateFrameTimeStats(int32_t& nMean, int32_t& nDeviation);

// The glyphs: digits 0 to 9, then the plus-minus sign and the point.
constexpr int kGlyphPlusMinus = 10;
constexpr int kGlyphPoint = 11;
constexpr int kGlyphCount = 12;
// Segment bits of a glyph, in this order.
enum GlyphSegment : uint32_t {
    kSegTop = 1u << 0,
    kSegUpperLeft = 1u << 1,
    kSegLowerLeft = 1u << 2,
    kSegUpperRight = 1u << 3,
    kSegLowerRight = 1u << 4,
    kSegMiddle = 1u << 5,
    kSegBottom = 1u << 6,
    kSegCentreBar = 1u << 7,
    kSegPoint = 1u << 8,
};
uint32_t GetGlyphSegments(int nGlyph);
// The glyph's triangle list over the 28 vertices of one set (two triangles per segment).
std::vector<uint16_t> GetGlyphIndices(int nGlyph);
// Vertex n of the fill set (bOutline false) or of the outline set, in glyph units (pixels).
void GetGlyphVertex(bool bOutline, int n, int16_t& x, int16_t& y);

// ARGB colours of the meter.
constexpr uint32_t kMeterRed = 0xFFFF0000u;
constexpr uint32_t kMeterYellow = 0xFFF0F000u;
constexpr uint32_t kMeterGreen = 0xFF00F000u;
constexpr uint32_t kMeterBlue = 0xFF4040FFu;
// The frame rate's colour from the mean frame time (10 µs units).
uint32_t GetFpsColour(int32_t nMean);
// Red below t1, yellow below t2, green below t3, blue otherwise.
uint32_t GetCounterColour(int32_t nValue, int32_t t1, int32_t t2, int32_t t3);

// One line of the meter: a value drawn from its least significant digit leftwards, starting at a
// column of the given row; at least one digit, or a fixed count.
struct MeterLine {
    int32_t m_nValue = 0;
    int32_t m_nDigits = 0;  // 0: as many as the value needs
    int32_t m_nColumn = 0;
    int32_t m_nRow = 0;
    bool m_bPlusMinus = false;  // the sign one column left of the first digit
    bool m_bPoint = false;      // the point at the last digit's column
    uint32_t m_uColour = 0;
};

// The meter's two lines for the mean and deviation and gx.FpsCounter's value: 1 shows frames a
// second and their spread, any other value the times in tenths of a millisecond.
void GetFpsCounterLines(int32_t nMean, int32_t nDeviation, int32_t nMode, MeterLine (&lines)[2]);

// The glyph placements of a line, as (glyph, column) pairs in drawing order.
std::vector<std::pair<int, int32_t>> LayoutMeterLine(const MeterLine& line);

// Drawing on the render thread, over the current viewport.
void DrawFpsCounter();
void DrawCounterValue(int32_t nValue, int32_t t1, int32_t t2, int32_t t3);
// The meter and the optional counters, in developer mode with gx.FpsCounter on.
void DrawFrameCounters();
// Engine shutdown: the glyph mesh's buffers and declaration are released and the effect
// forgotten; the next meter builds them again.
void ReleaseFpsCounter();

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nVerticesCounter;  // "gx.VerticesCounter", 0
extern ORB::LuaInt g_nFpsCounter;  // "gx.FpsCounter", 1
extern ORB::LuaInt g_nFpsCounterPos;  // "gx.FpsCounterPos", 1

}  // namespace GX
