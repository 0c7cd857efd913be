// The guillotine rectangle packer that places images and text runs in the interface layer's atlas.
#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

// Places rectangles first-fit in a tree of free leaves; every placement cuts its leaf into the
// placed part and one or two remainders. Nothing is freed one by one: Reset empties the atlas.
// Node indices stay valid until the next Reset. Not thread-safe (the UI lock guards it).
class AtlasPacker {
public:
    static constexpr int32_t kReservedTag = 0x12345678;

    struct Node {
        int32_t x = 0, y = 0;
        int32_t width = 0, height = 0;
        int32_t kind = 0;  // 0 leaf, 1 placed with one remainder, 2 placed with two
        int32_t tag = -1;  // -1 a free leaf
        int32_t remainder = 0;        // the full-side strip (kinds 1 and 2)
        int32_t secondRemainder = 0;  // the smaller piece (kind 2)
        bool operator==(const Node&) const = default;
    };
    static_assert(sizeof(Node) == 8 * sizeof(int32_t));

    void Init(const TAV::Box& box);
    // One root leaf one texel narrower and lower than the box; nothing placed.
    void Reset();
    // A free leaf of at least w x h in the branch of nStart, first fit; -1 none.
    int32_t Find(int32_t w, int32_t h, int32_t nStart) const;
    // Cuts free leaf nNode so that it holds exactly w x h at its corner; answers nNode.
    int32_t Split(int32_t nNode, int32_t w, int32_t h);
    // Places w x h and tags it; -1 when it fits nowhere (nothing changes then).
    int32_t Insert(int32_t w, int32_t h, int32_t nTag);
    TAV::Point GetPos(int32_t nNode) const;
    TAV::Box GetRect(int32_t nNode) const;
    // Whether all sizes (width, height) would fit now, placed in order; changes nothing.
    bool FitsAll(std::span<const std::pair<int32_t, int32_t>> sizes);
    void Release();

    const std::vector<Node>& Nodes() const { return m_Nodes; }
    const Node& GetNode(int32_t n) const { return m_Nodes[size_t(n)]; }
    void SetTag(int32_t n, int32_t nTag);
    const TAV::Box& GetBox() const { return m_Box; }
    int32_t TotalArea() const { return m_nTotalArea; }
    int32_t UsedArea() const { return m_nUsedArea; }
    // The UI layer's own reservations count as used too.
    void AddUsedArea(int32_t n) { m_nUsedArea += n; }

private:
    // The free leaves in the order the first-fit walk meets them (a cut leaf gives way to its
    // second remainder, then its strip), kept in linked blocks that know their widest and highest
    // leaf: a search skips every block that cannot hold the size, which leaves the first fit
    // where the walk of the tree finds it.
    static constexpr int32_t kBlockLeaves = 64;
    struct FreeBlock {
        int32_t count = 0;
        int32_t maxWidth = -1, maxHeight = -1;
        int32_t next = -1;  // the following block, -1 for the last
        int32_t node[kBlockLeaves];
        int32_t width[kBlockLeaves];
        int32_t height[kBlockLeaves];
    };
    // The first free leaf of at least w x h in walk order; -1 none.
    int32_t FindFree(int32_t w, int32_t h) const;
    // Puts the up to two leaves in place of free leaf nLeaf (none: it is no longer free).
    void ReplaceFree(int32_t nLeaf, const int32_t* pLeaves, int32_t nCount);
    void RefreshBlock(FreeBlock& b);
    // The free list anew from the tree (a placed leaf freed again by SetTag).
    void RebuildFree();
    void AppendFree(int32_t nLeaf);
    bool KnownRefused(int32_t w, int32_t h) const;
    void NoteRefused(int32_t w, int32_t h);

    TAV::Box m_Box;
    std::vector<Node> m_Nodes;
    std::vector<FreeBlock> m_Blocks;  // block 0 comes first
    std::vector<int32_t> m_LeafBlock;  // per node: the block of a free leaf, -1 otherwise
    // Sizes refused since the last Reset, none covering another: free leaves only ever shrink,
    // so anything at least as wide and as high as one of them is refused without a search.
    static constexpr size_t kRefusedSizes = 16;
    std::vector<std::pair<int32_t, int32_t>> m_Refused;
    int32_t m_nTotalArea = 0;
    int32_t m_nUsedArea = 0;
};

}  // namespace GX
