// The guillotine rectangle packer of the interface layer's atlas: first-fit search, cuts and trial placements.
#include "Gx/UI/gxAtlasPacker.h"

#include <algorithm>

namespace GX {

namespace {
constexpr size_t kReservedNodes = 128;
}

void AtlasPacker::Init(const TAV::Box& box)
{
    m_Box = box;
    m_Nodes.clear();
    Reset();
}

void AtlasPacker::Reset()
{
    m_Nodes.clear();
    if (m_Nodes.capacity() < kReservedNodes)
        m_Nodes.reserve(kReservedNodes);
    // Widths in 64 bits: a box spanning the whole int range must not overflow.
    const int64_t boxW = int64_t(m_Box.max.x) - m_Box.min.x, boxH = int64_t(m_Box.max.y) - m_Box.min.y;
    Node root;
    root.x = m_Box.min.x;
    root.y = m_Box.min.y;
    root.width = int32_t(std::clamp<int64_t>(boxW, 0, INT32_MAX) - 1);
    root.height = int32_t(std::clamp<int64_t>(boxH, 0, INT32_MAX) - 1);
    m_Nodes.push_back(root);
    m_nTotalArea = int32_t(int64_t(root.width) * root.height);
    m_nUsedArea = 0;
}

int32_t AtlasPacker::Find(int32_t w, int32_t h, int32_t nStart) const
{
    int32_t n = nStart;
    while (n >= 0 && size_t(n) < m_Nodes.size()) {
        const Node& node = m_Nodes[size_t(n)];
        if (node.kind == 0)
            return node.tag == -1 && node.width >= w && node.height >= h ? n : -1;
        if (node.kind == 2) {
            const int32_t nHit = Find(w, h, node.secondRemainder);
            if (nHit >= 0)
                return nHit;
        }
        n = node.remainder;
    }
    return -1;
}

int32_t AtlasPacker::Split(int32_t nNode, int32_t w, int32_t h)
{
    const Node leaf = m_Nodes[size_t(nNode)];
    const int32_t W = leaf.width, H = leaf.height;
    if (w == W && h == H)
        return nNode;
    const bool bRightStrip = (H - h) < (W - w);
    Node first;
    if (bRightStrip)
        first = Node{leaf.x + w, leaf.y, W - w, H, 0, -1, 0, 0};
    else
        first = Node{leaf.x, leaf.y + h, W, H - h, 0, -1, 0, 0};
    m_Nodes.push_back(first);
    const int32_t nFirst = int32_t(m_Nodes.size() - 1);
    int32_t nSecond = 0;
    int32_t kind = 1;
    if (w != W && h != H) {
        Node second;
        if (bRightStrip)
            second = Node{leaf.x, leaf.y + h, w, H - h, 0, -1, 0, 0};
        else
            second = Node{leaf.x + w, leaf.y, W - w, h, 0, -1, 0, 0};
        m_Nodes.push_back(second);
        nSecond = int32_t(m_Nodes.size() - 1);
        kind = 2;
    }
    Node& node = m_Nodes[size_t(nNode)];
    node.width = w;
    node.height = h;
    node.kind = kind;
    node.remainder = nFirst;
    node.secondRemainder = kind == 2 ? nSecond : node.secondRemainder;
    return nNode;
}

int32_t AtlasPacker::Insert(int32_t w, int32_t h, int32_t nTag)
{
    if (m_Nodes.empty())
        return -1;
    const int32_t n = Find(w, h, 0);
    if (n < 0)
        return -1;
    Split(n, w, h);
    m_Nodes[size_t(n)].tag = nTag;
    m_nUsedArea += int32_t(int64_t(w) * h);
    return n;
}

TAV::Point AtlasPacker::GetPos(int32_t nNode) const
{
    const Node& node = m_Nodes[size_t(nNode)];
    return {node.x, node.y};
}

TAV::Box AtlasPacker::GetRect(int32_t nNode) const
{
    const Node& node = m_Nodes[size_t(nNode)];
    return {{node.x, node.y}, {node.x + node.width, node.y + node.height}};
}

bool AtlasPacker::FitsAll(std::span<const std::pair<int32_t, int32_t>> sizes)
{
    if (m_Nodes.empty())
        return sizes.empty();
    const std::vector<Node> saved = m_Nodes;
    bool bAll = true;
    for (const auto& [w, h] : sizes) {
        const int32_t n = Find(w, h, 0);
        if (n < 0) {
            bAll = false;
            break;
        }
        Split(n, w, h);
        m_Nodes[size_t(n)].tag = kReservedTag;
    }
    m_Nodes.assign(saved.begin(), saved.end());
    return bAll;
}

void AtlasPacker::Release()
{
    std::vector<Node>().swap(m_Nodes);
    m_nTotalArea = m_nUsedArea = 0;
}

}  // namespace GX
