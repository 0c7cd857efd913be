// Debug statistics graphs: named value histories the scripts create, feed and delete, kept under one lock for the game and main threads.
#pragma once

#include "Tav/Core/crStrID.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace GX {

// One graph's record; values is a ring of count slots, NaN marking a slot without a value.
struct DebugGraphRecord {
    TAV::StrID name;
    std::vector<float> values;
    float minimum = -100.0f;
    float maximum = 100.0f;
    int32_t writeIndex = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t count = 0;
    int32_t height = 0;
    uint32_t colors[3] = {0x80282828u, 0xFFFF00FFu, 0x5A505050u};
};

// Process-wide set of graphs. Every operation takes the graphs' lock; one naming a graph that does not exist does nothing.
class DebugGraph {
public:
    static bool Create(TAV::StrID name);
    // Refused (graph unchanged, false) when count is below 1, since the ring could not be indexed.
    static bool SetWindow(int32_t count, TAV::StrID name, int32_t x, int32_t y, int32_t height);
    static void SetValueRange(TAV::StrID name, float minimum, float maximum);
    static void SetColors(TAV::StrID name, uint32_t c0, uint32_t c1, uint32_t c2);
    static void PushValue(TAV::StrID name, float value);
    static void Delete(TAV::StrID name);
    static void ClearValues();
    static void DeleteAll();

    // A copy of a graph's record, for the drawing code and tests.
    static std::optional<DebugGraphRecord> Find(TAV::StrID name);
    // Copies of every graph's record, for the graph drawer.
    static std::vector<DebugGraphRecord> All();
};

} // namespace GX
