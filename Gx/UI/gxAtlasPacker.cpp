// The guillotine rectangle packer of the interface layer's atlas: first-fit search, cuts and trial placements.
#include "Gx/UI/gxAtlasPacker.h"

#include <algorithm>
#include <cstring>

namespace GX {

namespace {
// Cuts one box into a binary-like tree of rectangles and hands out node indices as placements.
// Beside the tree runs a chain of blocks listing the free leaves in tree-walk order, so a
// first-fit search scans compact arrays instead of walking nodes. Insert checks the noted refused
// sizes, searches the chain, cuts the leaf found, then tags it; tag -1 means free. Split and
// SetTag must keep the tree, the chain and the leaf-to-block table in step. FitsAll runs the same
// steps as a trial and puts the saved state back.
constexpr size_t kReservedNodes = 128;
}

void AtlasPacker::Init(const TAV::Box& box)
{
    m_Box = box;
    m_Nodes.clear();
    Reset();
}

// Goes back to a single free root covering the box given to Init. All earlier node indices become
// meaningless, since numbering starts again at 0.
void AtlasPacker::Reset()
{
    m_Nodes.clear();
    m_Blocks.clear();
    m_LeafBlock.clear();
    m_Refused.clear();
    if (m_Nodes.capacity() < kReservedNodes) {
        m_Nodes.reserve(kReservedNodes);
        m_LeafBlock.reserve(kReservedNodes);
    }
    // Widths in 64 bits: a box spanning the whole int range must not overflow.
    const int64_t boxW = int64_t(m_Box.max.x) - m_Box.min.x, boxH = int64_t(m_Box.max.y) - m_Box.min.y;
    Node root;
    root.x = m_Box.min.x;
    root.y = m_Box.min.y;
    // The root is one unit smaller than the box on each axis: a box from 0 to 256 gives a width of
    // 255.
    root.width = int32_t(std::clamp<int64_t>(boxW, 0, INT32_MAX) - 1);
    root.height = int32_t(std::clamp<int64_t>(boxH, 0, INT32_MAX) - 1);
    m_Nodes.push_back(root);
    m_LeafBlock.push_back(-1);
    // Block 0 must exist before AppendFree runs, because the chain is always entered there.
    m_Blocks.emplace_back();
    AppendFree(0);
    m_nTotalArea = int32_t(int64_t(root.width) * root.height);
    m_nUsedArea = 0;
}

// Returns a free leaf at least w by h, or -1. Start 0 means the whole tree and uses the block
// chain; another start searches only the branch below that node.
int32_t AtlasPacker::Find(int32_t w, int32_t h, int32_t nStart) const
{
    if (nStart == 0)
        return FindFree(w, h);
    // Within one branch: the walk itself, second remainders before strips.
    int32_t n = nStart;
    while (n >= 0 && size_t(n) < m_Nodes.size()) {
        const Node& node = m_Nodes[size_t(n)];
        // A leaf ends the walk whether it fits or not. A cut node's own rectangle is never tested,
        // because it already belongs to a placement.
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

// A size is hopeless when a noted one is no larger on both sides: after 40 x 10 was refused, 50 x
// 10 is too. This holds because cuts only shrink free leaves; anything that frees one must clear
// the notes.
bool AtlasPacker::KnownRefused(int32_t w, int32_t h) const
{
    for (const auto& [rw, rh] : m_Refused)
        if (rw <= w && rh <= h)
            return true;
    return false;
}

void AtlasPacker::NoteRefused(int32_t w, int32_t h)
{
    // Only called for a size no noted one covers: drop the ones it covers.
    std::erase_if(m_Refused, [&](const auto& r) { return r.first >= w && r.second >= h; });
    // When the list is full the size goes unnoted, which costs only a repeated search later.
    if (m_Refused.size() < kRefusedSizes)
        m_Refused.emplace_back(w, h);
}

int32_t AtlasPacker::FindFree(int32_t w, int32_t h) const
{
    for (int32_t b = m_Blocks.empty() ? -1 : 0; b >= 0;) {
        const FreeBlock& block = m_Blocks[size_t(b)];
        // The two maxima may come from different leaves, so they can only rule a block out: leaves
        // of 100 x 10 and 10 x 100 pass this test for 50 x 50, yet neither fits.
        if (block.maxWidth >= w && block.maxHeight >= h)
            for (int32_t i = 0; i < block.count; ++i)
                if (block.width[i] >= w && block.height[i] >= h)
                    return block.node[i];
        b = block.next;
    }
    return -1;
}

void AtlasPacker::RefreshBlock(FreeBlock& b)
{
    // An emptied block keeps -1 here, so searches skip it while it stays in the chain.
    b.maxWidth = b.maxHeight = -1;
    for (int32_t i = 0; i < b.count; ++i) {
        b.maxWidth = std::max(b.maxWidth, b.width[i]);
        b.maxHeight = std::max(b.maxHeight, b.height[i]);
    }
}

// Adds a leaf at the end of the chain, so callers must append in walk order. Blocks are linked by
// index because growing the vector may move them.
void AtlasPacker::AppendFree(int32_t nLeaf)
{
    int32_t b = 0;
    while (m_Blocks[size_t(b)].next >= 0)
        b = m_Blocks[size_t(b)].next;
    if (m_Blocks[size_t(b)].count == kBlockLeaves) {
        m_Blocks.emplace_back();
        const int32_t nNew = int32_t(m_Blocks.size() - 1);
        m_Blocks[size_t(b)].next = nNew;
        b = nNew;
    }
    FreeBlock& block = m_Blocks[size_t(b)];
    const Node& node = m_Nodes[size_t(nLeaf)];
    block.node[block.count] = nLeaf;
    block.width[block.count] = node.width;
    block.height[block.count] = node.height;
    ++block.count;
    block.maxWidth = std::max(block.maxWidth, node.width);
    block.maxHeight = std::max(block.maxHeight, node.height);
    m_LeafBlock[size_t(nLeaf)] = b;
}

// Puts nCount leaves in the place of one listed leaf, keeping the walk order; a count of 0 just
// removes it. A leaf that is not listed is ignored.
void AtlasPacker::ReplaceFree(int32_t nLeaf, const int32_t* pLeaves, int32_t nCount)
{
    const int32_t b = m_LeafBlock[size_t(nLeaf)];
    if (b < 0)
        return;
    if (m_Blocks[size_t(b)].count + nCount - 1 > kBlockLeaves) {
        // Full: the upper half moves to a new block after this one.
        m_Blocks.emplace_back();
        const int32_t nNew = int32_t(m_Blocks.size() - 1);
        // These references are taken after the new block is added, since that may reallocate the
        // vector.
        FreeBlock& from = m_Blocks[size_t(b)];
        FreeBlock& to = m_Blocks[size_t(nNew)];
        const int32_t nKeep = from.count / 2;
        to.count = from.count - nKeep;
        std::copy(from.node + nKeep, from.node + from.count, to.node);
        std::copy(from.width + nKeep, from.width + from.count, to.width);
        std::copy(from.height + nKeep, from.height + from.count, to.height);
        from.count = nKeep;
        to.next = from.next;
        from.next = nNew;
        for (int32_t i = 0; i < to.count; ++i)
            m_LeafBlock[size_t(to.node[i])] = nNew;
        RefreshBlock(from);
        RefreshBlock(to);
        // The leaf may now sit in either half; its table entry was updated above, so the repeated
        // call finds the right one.
        ReplaceFree(nLeaf, pLeaves, nCount);
        return;
    }
    m_LeafBlock[size_t(nLeaf)] = -1;
    FreeBlock& block = m_Blocks[size_t(b)];
    const int32_t i = int32_t(std::find(block.node, block.node + block.count, nLeaf) - block.node);
    // The leaves after it move to make room for the new ones (or to close the gap).
    const size_t uTail = size_t(block.count - i - 1) * sizeof(int32_t);
    // Replacing 7 by 12 and 11 in the list 5, 7, 9 moves the 9 from slot 2 to slot 3 and gives 5,
    // 12, 11, 9. The ranges overlap, hence memmove.
    for (int32_t* p : {block.node, block.width, block.height})
        std::memmove(p + i + nCount, p + i + 1, uTail);
    for (int32_t k = 0; k < nCount; ++k) {
        const Node& node = m_Nodes[size_t(pLeaves[k])];
        block.node[i + k] = pLeaves[k];
        block.width[i + k] = node.width;
        block.height[i + k] = node.height;
        m_LeafBlock[size_t(pLeaves[k])] = b;
    }
    block.count += nCount - 1;
    RefreshBlock(block);
}

void AtlasPacker::RebuildFree()
{
    m_Blocks.assign(1, FreeBlock());
    std::fill(m_LeafBlock.begin(), m_LeafBlock.end(), -1);
    // The walk's order: a node's second remainder's branch, then its strip's.
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        const Node& node = m_Nodes[size_t(n)];
        if (node.kind == 0) {
            if (node.tag == -1)
                AppendFree(n);
            continue;
        }
        // Pushed first so that it is popped last: the second remainder's branch is listed before
        // the strip's.
        stack.push_back(node.remainder);
        if (node.kind == 2)
            stack.push_back(node.secondRemainder);
    }
}

// Shrinks a free leaf to w by h at its top-left corner and turns the rest into one or two new
// leaves. The size must not exceed the leaf's. The index stays the same; an exact fit remains a
// listed leaf until SetTag takes it out.
int32_t AtlasPacker::Split(int32_t nNode, int32_t w, int32_t h)
{
    // A copy, because the push_back calls below may move the nodes.
    const Node leaf = m_Nodes[size_t(nNode)];
    const int32_t W = leaf.width, H = leaf.height;
    if (w == W && h == H)
        return nNode;
    // The strip runs the leaf's full length on the side with more left over; a tie goes to the
    // bottom. Placing 30 x 40 in 100 x 60 leaves 70 and 20, so the strip is 70 x 60 on the right
    // and the second remainder 30 x 20 below.
    const bool bRightStrip = (H - h) < (W - w);
    Node first;
    if (bRightStrip)
        first = Node{leaf.x + w, leaf.y, W - w, H, 0, -1, 0, 0};
    else
        first = Node{leaf.x, leaf.y + h, W, H - h, 0, -1, 0, 0};
    m_Nodes.push_back(first);
    m_LeafBlock.push_back(-1);
    const int32_t nFirst = int32_t(m_Nodes.size() - 1);
    int32_t nSecond = 0;
    int32_t kind = 1;
    // With one side equal, the strip alone covers everything left, and a second remainder would
    // have no area.
    if (w != W && h != H) {
        Node second;
        if (bRightStrip)
            second = Node{leaf.x, leaf.y + h, w, H - h, 0, -1, 0, 0};
        else
            second = Node{leaf.x + w, leaf.y, W - w, h, 0, -1, 0, 0};
        m_Nodes.push_back(second);
        m_LeafBlock.push_back(-1);
        nSecond = int32_t(m_Nodes.size() - 1);
        kind = 2;
    }
    Node& node = m_Nodes[size_t(nNode)];
    node.width = w;
    node.height = h;
    node.kind = kind;
    node.remainder = nFirst;
    node.secondRemainder = kind == 2 ? nSecond : node.secondRemainder;
    if (kind == 2) {
        const int32_t leaves[2] = {nSecond, nFirst};
        ReplaceFree(nNode, leaves, 2);
    } else {
        ReplaceFree(nNode, &nFirst, 1);
    }
    return nNode;
}

void AtlasPacker::SetTag(int32_t n, int32_t nTag)
{
    Node& node = m_Nodes[size_t(n)];
    node.tag = nTag;
    // Split has already taken a cut node out of the chain, so only its tag changes.
    if (node.kind != 0)
        return;
    const bool bListed = m_LeafBlock[size_t(n)] >= 0;
    if (bListed && nTag != -1)
        ReplaceFree(n, nullptr, 0);
    else if (!bListed && nTag == -1) {
        // The leaf's place in walk order is not known here, so the whole chain is built again. The
        // refused sizes go as well, since the freed leaf may hold one of them.
        RebuildFree();
        m_Refused.clear();
    }
}

int32_t AtlasPacker::Insert(int32_t w, int32_t h, int32_t nTag)
{
    if (m_Nodes.empty() || KnownRefused(w, h))
        return -1;
    const int32_t n = FindFree(w, h);
    if (n < 0) {
        NoteRefused(w, h);
        return -1;
    }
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

// For a cut node this is the placed size, as Split reduced the node to it.
TAV::Box AtlasPacker::GetRect(int32_t nNode) const
{
    const Node& node = m_Nodes[size_t(nNode)];
    return {{node.x, node.y}, {node.x + node.width, node.y + node.height}};
}

// Tells whether all sizes can be placed in the given order, leaving the packer as it was. An empty
// list fits.
bool AtlasPacker::FitsAll(std::span<const std::pair<int32_t, int32_t>> sizes)
{
    if (m_Nodes.empty())
        return sizes.empty();
    // One that fits nowhere alone fits nowhere after the others either: no trial needed.
    for (const auto& [w, h] : sizes)
        if (KnownRefused(w, h) || FindFree(w, h) < 0)
            return false;
    const std::vector<Node> saved = m_Nodes;
    const std::vector<FreeBlock> savedBlocks = m_Blocks;
    const std::vector<int32_t> savedLeafBlocks = m_LeafBlock;
    const std::vector<std::pair<int32_t, int32_t>> savedRefused = m_Refused;
    bool bAll = true;
    // Sizes that fit alone can still fail together: in a single free 100 x 60 leaf, the first 60 x
    // 60 leaves 40 x 60, and a second 60 x 60 finds no room.
    for (const auto& [w, h] : sizes) {
        const int32_t n = FindFree(w, h);
        if (n < 0) {
            bAll = false;
            break;
        }
        Split(n, w, h);
        // The reserved tag has to differ from -1, or an exactly fitting leaf would stay listed and
        // be found again for the next size.
        SetTag(n, kReservedTag);
    }
    m_Nodes.assign(saved.begin(), saved.end());
    m_Blocks.assign(savedBlocks.begin(), savedBlocks.end());
    m_LeafBlock.assign(savedLeafBlocks.begin(), savedLeafBlocks.end());
    m_Refused = savedRefused;
    return bAll;
}

// Swapping with empty vectors gives the memory back, which clear would keep. Insert then returns
// -1 until Init or Reset builds a root again; the box itself is kept.
void AtlasPacker::Release()
{
    std::vector<Node>().swap(m_Nodes);
    std::vector<FreeBlock>().swap(m_Blocks);
    std::vector<int32_t>().swap(m_LeafBlock);
    m_Refused.clear();
    m_nTotalArea = m_nUsedArea = 0;
}

}  // namespace GX
