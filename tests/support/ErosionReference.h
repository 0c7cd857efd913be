// The one-cell-at-a-time erosion reference the erosion tests check the engine against bit for bit, and the erosion benchmark's peer.
#pragma once

#include "Orb/Terrain/TerrainErosion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace TEST {

// The reference: one cell and one neighbour at a time, straight from the rules, with the
// documented order of the sum and of the writes.
struct ErosionReference {
    // Side length of the square grid; the height arrays hold n * n values row by row. It must be
    // at least 2, since a border cell takes row or column 1 or n - 2 as its neighbour.
    int n;
    // Neighbours of (x, y): up, left, right, down, up-left, up-right, down-left, down-right.
    void Neighbours(int x, int y, int* pOut) const
    {
        // Neighbours beyond the border are mirrored inwards: with n = 4, row 3 gets row 2 both as
        // up and as down. Such a cell is listed twice and receives its share twice.
        int u = y > 0 ? y - 1 : 1, d = y < n - 1 ? y + 1 : n - 2;
        int l = x > 0 ? x - 1 : 1, r = x < n - 1 ? x + 1 : n - 2;
        // The four sides come before the four diagonals; the j < 4 tests below and the pairing in
        // Sum rely on this order.
        int idx[8] = {u * n + x, y * n + l, y * n + r, d * n + x, u * n + l, u * n + r, d * n + l, d * n + r};
        std::memcpy(pOut, idx, sizeof idx);
    }
    static float Pos(float f) { return f > 0.0f ? f : 0.0f; }
    // Float addition is not associative, so changing this grouping can change the last bits of the
    // result.
    static float Sum(const float* w) { return ((w[0] + w[4]) + (w[1] + w[5])) + ((w[2] + w[6]) + (w[3] + w[7])); }
    static float Max(const float* w)
    {
        float m = 0.0f;
        for (int j = 0; j < 8; ++j)
            m = w[j] > m ? w[j] : m;
        return m;
    }

    void Thermal(std::vector<float>& h, const ORB::ThermalErosionParams& p) const
    {
        float a = float(p.m_nAmount) * 0.01f, per = float(p.m_nPersist) * 0.01f;
        float T = float(p.m_nThreshold) * 0.0001f;
        float cD = float(p.m_nDirCoefD) * 0.001f * a, cR = float(p.m_nDirCoefR) * 0.001f * a;
        // With m_nAmount 50, a is 0.5 and the first term is (2 - 1) * 0.125 = 0.125; an m_nPersist
        // of 10 lowers k to 0.1.
        float k = std::min((1.0f / a - 1.0f) * 0.125f, per);
        for (int it = 0; it < p.m_nIterations; ++it) {
            std::vector<float> change(h.size(), 0.0f);
            // With m_bSeparate each cell reads the heights from the start of the pass; otherwise
            // later cells see earlier writes, so the scan order matters.
            std::vector<float>& target = p.m_bSeparate ? change : h;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    int nb[8];
                    Neighbours(x, y, nb);
                    float e = h[y * n + x] - T;
                    bool bLower = false;
                    float w[8];
                    for (int j = 0; j < 8; ++j) {
                        bLower = bLower || h[nb[j]] < e;
                        w[j] = Pos(e - h[nb[j]]) * (j < 4 ? cR : cD);
                    }
                    // Without a lower neighbour all weights are 0, and 1 / Sum(w) would divide by
                    // zero.
                    if (!bLower)
                        continue;
                    float m = Max(w);
                    // The shares f * w[j] add up to about m * k, while the cell itself loses m.
                    float f = (m * k) * (1.0f / Sum(w));
                    target[y * n + x] -= m;
                    for (int j = 0; j < 8; ++j)
                        target[nb[j]] += f * w[j];
                }
            }
            if (p.m_bSeparate)
                for (size_t i = 0; i < h.size(); ++i)
                    h[i] += change[i];
        }
    }

    void Hydraulic(std::vector<float>& H, const std::vector<float>* pMask, const ORB::HydraulicErosionParams& p) const
    {
        float r = float(p.m_nDropSize) * 0.001f, still = r * 0.01f;
        float sol = float(p.m_nSolubility) * 0.01f, keep = 1.0f - float(p.m_nEvaporation) * 0.01f;
        float cap = float(p.m_nSedimentCapacity) * 0.01f, dep = float(p.m_nSedimentDeposition) * 0.01f;
        float fD = float(p.m_nAmountD) * 0.001f, fR = float(p.m_nAmountR) * 0.001f;
        std::vector<float> W(H.size()), S(H.size()), dW(H.size()), dS(H.size()), dH(H.size());
        for (int it = 0; it < p.m_nIterations; ++it) {
            // Applies what the previous pass gathered, then evaporates, then rains, so fresh rain
            // is not reduced. Pass 0 always rains; an interval of 3 rains in passes 0, 3 and 6.
            for (size_t i = 0; i < H.size(); ++i) {
                H[i] += dH[i];
                S[i] += dS[i];
                W[i] = (W[i] + dW[i]) * keep;
                if (it % p.m_nDropInterval == 0)
                    W[i] += pMask ? r * Pos((*pMask)[i]) : r;
                dW[i] = dS[i] = dH[i] = 0.0f;
            }
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    int c = y * n + x, nb[8];
                    Neighbours(x, y, nb);
                    float s = H[c] + W[c], F[8];
                    bool bStill = true;
                    for (int j = 0; j < 8; ++j) {
                        F[j] = Pos(s - (H[nb[j]] + W[nb[j]])) * (j < 4 ? fR : fD);
                        bStill = bStill && F[j] < still;
                    }
                    if (bStill) {
                        dS[c] -= S[c] * dep;
                        dH[c] += S[c] * dep;
                        continue;
                    }
                    if (W[c] < still)
                        continue;
                    // Never moves more water than the cell holds: a largest flow of 0.4 asks for
                    // 0.2, but water of 0.1 limits it to 0.1.
                    float moved = std::min(Max(F) * 0.5f, W[c]);
                    float R = 1.0f / Sum(F);
                    dW[c] -= moved;
                    for (int j = 0; j < 8; ++j)
                        dW[nb[j]] += moved * (F[j] * R);
                    float cm = moved * cap, carried;
                    // Below capacity the water dissolves ground: cm 0.1, S 0.04 and sol 0.5 give d
                    // = 0.03 and carried = 0.07.
                    if (cm > S[c]) {
                        float d = (cm - S[c]) * sol;
                        dS[c] -= S[c];
                        dH[c] -= d;
                        carried = S[c] + d;
                    } else {
                        // Above capacity, S 0.3, cm 0.1 and dep 0.5 settle 0.1, carry 0.1 away and
                        // leave 0.1 suspended.
                        float dp = (S[c] - cm) * dep;
                        dS[c] -= dp + cm;
                        dH[c] += dp;
                        carried = cm;
                    }
                    for (int j = 0; j < 8; ++j)
                        dS[nb[j]] += carried * (F[j] * R);
                }
            }
        }
        // The last pass's height changes are still pending here; remaining water and sediment are
        // dropped.
        for (size_t i = 0; i < H.size(); ++i)
            H[i] += dH[i];
    }
};

}  // namespace TEST
