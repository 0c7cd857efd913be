// Pass-map pictures around one cell for the pass-line and slide tests: a 7 x 7 ASCII picture centred on cell (10, 10) of the path-grid realm, and world points named by the centre cell's corners.
#pragma once

#include "Orb/Movement/PassLines.h"
#include "support/PathGridFixture.h"

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace TAV {
// Readable points in failure messages.
inline void PrintTo(const Point& p, std::ostream* pOut)
{
    *pOut << "(" << p.x << ", " << p.y << (p.HasZ() ? ", " + std::to_string(p.z) : std::string()) << ")";
}
}  // namespace TAV

namespace TEST {

class PassPictureFixture : public PathGridFixture {
protected:
    static constexpr int kCentre = 10;

    // Every cell blocked but the picture's: seven rows of seven cells, the first row three rows
    // above the centre cell (y up), '#' blocked and anything else passable.
    void Picture(std::initializer_list<const char*> rows)
    {
        Draw({});
        int dy = 3;
        for (const char* szRow : rows) {
            for (int dx = -3; dx <= 3; ++dx)
                SetCell(kCentre + dx, kCentre + dy, szRow[dx + 3] != '#');
            --dy;
        }
    }
    // Every cell passable.
    void OpenAll()
    {
        const int n = T().GetPMapWidth();
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                SetCell(x, y, true);
    }
    void SetCell(int x, int y, bool bPassable)
    {
        T().m_pLandPassMap->Set(x, y, bPassable);
        T().m_pWideLandPassMap->Set(x, y, bPassable);
    }

    // Corner (x, y) of the centre cell in world units (z invalid).
    static TAV::Point Corner(int x, int y) { return TAV::Point((kCentre + x) * 75, (kCentre + y) * 75); }
    // The centre cell's middle.
    static TAV::Point Middle() { return TAV::Point(kCentre * 75 + 37, kCentre * 75 + 37); }

    // The lines of a list as point pairs.
    static std::vector<TAV::Point> Points(const ORB::PassLineList& lines)
    {
        return std::vector<TAV::Point>(lines.m_points.begin(), lines.m_points.begin() + lines.m_nCount);
    }
};

}  // namespace TEST
