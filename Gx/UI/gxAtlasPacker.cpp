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
    m_Bounds.clear();
    m_Parents.clear();
    if (m_Nodes.capacity() < kReservedNodes) {
        m_Nodes.reserve(kReservedNodes);
        m_Bounds.reserve(kReservedNodes);
        m_Parents.reserve(kReservedNodes);
    }
    // Widths in 64 bits: a box spanning the whole int range must not overflow.
    const int64_t boxW = int64_t(m_Box.max.x) - m_Box.min.x, boxH = int64_t(m_Box.max.y) - m_Box.min.y;
    Node root;
    root.x = m_Box.min.x;
    root.y = m_Box.min.y;
    root.width = int32_t(std::clamp<int64_t>(boxW, 0, INT32_MAX) - 1);
    root.height = int32_t(std::clamp<int64_t>(boxH, 0, INT32_MAX) - 1);
    m_Nodes.push_back(root);
    m_Bounds.push_back({root.width, root.height});
    m_Parents.push_back(-1);
    m_nTotalArea = int32_t(int64_t(root.width) * root.height);
    m_nUsedArea = 0;
}

int32_t AtlasPacker::Find(int32_t w, int32_t h, int32_t nStart) const
{
    int32_t n = nStart;
    while (n >= 0 && size_t(n) < m_Nodes.size()) {
        const Node& node = m_Nodes[size_t(n)];
        const FreeBound& bound = m_Bounds[size_t(n)];
        if (bound.width < w || bound.height < h)
            return -1;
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
    m_Bounds.push_back({first.width, first.height});
    m_Parents.push_back(nNode);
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
        m_Bounds.push_back({second.width, second.height});
        m_Parents.push_back(nNode);
        nSecond = int32_t(m_Nodes.size() - 1);
        kind = 2;
    }
    Node& node = m_Nodes[size_t(nNode)];
    node.width = w;
    node.height = h;
    node.kind = kind;
    node.remainder = nFirst;
    node.secondRemainder = kind == 2 ? nSecond : node.secondRemainder;
    Refresh(nNode);
    return nNode;
}

void AtlasPacker::SetTag(int32_t n, int32_t nTag)
{
    m_Nodes[size_t(n)].tag = nTag;
    Refresh(n);
}

void AtlasPacker::Refresh(int32_t n)
{
    for (; n >= 0; n = m_Parents[size_t(n)]) {
        const Node& node = m_Nodes[size_t(n)];
        FreeBound bound;
        if (node.kind == 0) {
            if (node.tag == -1)
                bound = {node.width, node.height};
        } else {
            bound = m_Bounds[size_t(node.remainder)];
            if (node.kind == 2) {
                const FreeBound& second = m_Bounds[size_t(node.secondRemainder)];
                bound.width = std::max(bound.width, second.width);
                bound.height = std::max(bound.height, second.height);
            }
        }
        FreeBound& stored = m_Bounds[size_t(n)];
        if (stored.width == bound.width && stored.height == bound.height && node.kind != 0)
            break;
        stored = bound;
    }
}

int32_t AtlasPacker::Insert(int32_t w, int32_t h, int32_t nTag)
{
    if (m_Nodes.empty())
        return -1;
    const int32_t n = Find(w, h, 0);
    if (n < 0)
        return -1;
    Split(n, w, h);
    SetTag(n, nTag);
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
    const std::vector<FreeBound> savedBounds = m_Bounds;
    const std::vector<int32_t> savedParents = m_Parents;
    bool bAll = true;
    for (const auto& [w, h] : sizes) {
        const int32_t n = Find(w, h, 0);
        if (n < 0) {
            bAll = false;
            break;
        }
        Split(n, w, h);
        SetTag(n, kReservedTag);
    }
    m_Nodes.assign(saved.begin(), saved.end());
    m_Bounds.assign(savedBounds.begin(), savedBounds.end());
    m_Parents.assign(savedParents.begin(), savedParents.end());
    return bAll;
}

void AtlasPacker::Release()
{
    std::vector<Node>().swap(m_Nodes);
    std::vector<FreeBound>().swap(m_Bounds);
    std::vector<int32_t>().swap(m_Parents);
    m_nTotalArea = m_nUsedArea = 0;
}

}  // namespace GX
