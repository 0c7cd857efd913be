// The paged compressed block: a block stored page by page, compressed by a codec, inside another block.
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstdint>

namespace TAV {

// The logical bytes are cut into pages of a fixed size, each compressed on its own and stored
// raw when that does not make it smaller, so reading or writing anywhere costs one page.
// The stream, all fields u32 little-endian: codec tag, logical size, page size, the codec's
// header (H bytes), N page offsets, page data; N = ceil(size / page size), 1 for size 0.
// One page is held in memory; it is written back when another page is loaded, on Flush and on
// destruction, so the inner block holds a complete stream only after Flush or destruction.
// Used by one thread at a time; no lock.
class CPageCompressBlock : public IBlock
{
public:
    // Page sizes above this are refused as damage: a page buffer is allocated whole on opening.
    static constexpr uint32_t MAX_PAGE_SIZE = 16u << 20;

    ~CPageCompressBlock() override;

    // Read and Write fail with "Block Error" unless the range lies inside the logical size.
    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override;
    const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) override;
    uint32_t GetSize() override { return m_uSize; }
    // Bytes added by growing read as zeros until written; so do pages never written.
    const char* SetSize(uint32_t uSize) override;
    // Completes the stream in the inner block, then flushes that.
    const char* Flush() override;

    // On a block just made by Create, before any other write: stores uSize bytes from pData, the
    // pages encoded in parallel on the CPU workers. The inner block then holds the bytes that
    // SetSize, Write and Flush would have left there, already written (Flush only flushes).
    const char* WriteAll(const uint8_t* pData, uint32_t uSize);
    // A memory block of the whole logical contents whose pages are decoded in order on the CPU
    // workers while it is read, the reader decoding the next page itself whenever it would
    // otherwise wait (so without workers it decodes each page as it reaches it). A range that
    // covers a page which does not decode cleanly is read through this block's Read, which meets
    // the fault there. Nothing may write to either block while the other is in use; the block
    // keeps this one alive. Fails ("Invalid Format") while a page waits in memory to be stored
    // or when the page table runs backwards, and when the stored pages cannot be read.
    const char* ReadAhead(RefPtr<IBlock>& out);

    // Takes an existing stream of this codec; every malformed header is "Invalid Format", and so
    // is a page table whose pages cannot hold the claimed size: an encoded page shorter than its
    // codec needs for its logical length.
    virtual const char* Open(RefPtr<IBlock> pInner);
    // Replaces whatever pInner held by an empty stream with pages of uPageSize bytes.
    virtual const char* Create(RefPtr<IBlock> pInner, uint32_t uPageSize);

    // The codec, supplied by each subclass.
    virtual uint32_t GetTag() = 0;
    virtual uint32_t GetCodecHeaderSize() = 0;
    virtual const char* ReadCodecHeader(IBlock* pBlock, uint32_t uOffset) = 0;
    virtual const char* WriteCodecHeader(IBlock* pBlock, uint32_t uOffset) = 0;
    // Bytes that any encoding of one page, and its in-place decoding, may need.
    virtual uint64_t GetPageBufferSize(uint32_t uPageSize) = 0;
    // The most bytes an encoding of uStored bytes can decode to.
    virtual uint64_t GetMaxDecodedSize(uint32_t uStored) = 0;
    // uDstLen: capacity in, length out.
    virtual const char* Encode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) = 0;
    virtual const char* Decode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) = 0;

    // Stores the current page if dirty and rewrites the header and page table if they changed,
    // first moving the page data when the table's length changed.
    virtual const char* WriteHeader();
    virtual const char* SetPageCount(uint32_t uCount);
    virtual const char* ChangeSize(uint32_t uSize);
    // Stores the current page if dirty, then makes uIndex current, filling the buffer from the
    // stream when bRead is set.
    virtual const char* LoadPage(uint32_t uIndex, bool bRead);

protected:
    CPageCompressBlock() = default;

    uint32_t GetPageLength(uint32_t uIndex) const;
    const char* StorePage();
    // Reads page uIndex's uStored encoded bytes into the buffer's end and decodes them into pOut,
    // at most uCapacity bytes; zeroes what the decoding left short of uLength.
    const char* ReadDecoded(uint32_t uIndex, uint32_t uStored, uint8_t* pOut, uint32_t uCapacity, uint32_t uLength);
    // Decodes page uIndex, stored encoded, into pOut (its whole length) without the page buffer,
    // setting bDone; leaves bDone unset, doing nothing, for a page stored raw or never written.
    const char* DecodePageInto(uint32_t uIndex, uint8_t* pOut, bool& bDone);

    RefPtr<IBlock> m_pInner;
    bool m_bHeaderDirty = false;
    uint32_t m_uSize = 0;
    uint32_t m_uPageSize = 0;
    bool m_bPageDirty = false;
    int32_t m_nCurPage = -1;
    uint32_t m_uPageCount = 0;
    uint32_t m_uOffsetCapacity = 0;  // entries
    uint32_t* m_pOffsets = nullptr;  // page count + 1 entries; the last is the inner block's end
    uint8_t* m_pPageBuffer = nullptr;
    uint32_t m_uPageBufferSize = 0;
};

// The factories' common end: opens (uPageSize 0) or creates the stream in pInner with pBlock,
// a new block without references, and hands it out in out; on failure pBlock is destroyed and
// out left empty.
const char* StartPageCompressBlock(RefPtr<IBlock>& out, CPageCompressBlock* pBlock, RefPtr<IBlock> pInner,
    uint32_t uPageSize);

// Registers the three codecs with the file-system facade in start-up order: "LZIS", "LZSS", "ZLIB".
void RegisterPageCodecs();

}  // namespace TAV
