// TLSF pools: constant-time allocation from caller-supplied buffers by two-level segregated fit.
#pragma once
#include <cstddef>
#include <cstdint>

namespace TAV {

// A pool handle is the address of its control structure, at the start of the buffer handed to
// tlsf_create. Pools have no lock: each owner serialises its own pool.
using tlsf_t = void*;
using pool_t = void*;

// Parameters on a 64-bit build: pointer-sized links and size words, 8-byte alignment.
constexpr size_t kTlsfAlignSizeLog2 = 3;
constexpr size_t kTlsfAlignSize = size_t(1) << kTlsfAlignSizeLog2;  // 8
constexpr int kTlsfSlIndexCountLog2 = 5;
constexpr int kTlsfSlIndexCount = 1 << kTlsfSlIndexCountLog2;  // 32 second-level lists
constexpr int kTlsfFlIndexMax = 32;                              // blocks up to 4 GB
constexpr int kTlsfFlIndexShift = kTlsfSlIndexCountLog2 + int(kTlsfAlignSizeLog2);  // 8
constexpr int kTlsfFlIndexCount = kTlsfFlIndexMax - kTlsfFlIndexShift + 1;         // 25
constexpr size_t kTlsfSmallBlockSize = size_t(1) << kTlsfFlIndexShift;             // 256
// Bytes of a used block's header that count against the pool: its size word.
constexpr size_t kTlsfAllocOverhead = sizeof(size_t);        // 8
constexpr size_t kTlsfPoolOverhead = 2 * kTlsfAllocOverhead;  // 16
// Smallest payload: a free block must hold its two list links and the next block's back link.
constexpr size_t kTlsfBlockSizeMin = 3 * sizeof(void*);        // 24
constexpr size_t kTlsfBlockSizeMax = size_t(1) << kTlsfFlIndexMax;

// Pool walker: payload pointer, payload size, used flag, user value.
using tlsf_walker = void (*)(void* ptr, size_t size, int used, void* user);

// Builds the control structure at mem (8-aligned, at least tlsf_size() bytes); null, with the
// alignment message on the console, for a misaligned buffer.
tlsf_t tlsf_create(void* mem);
// tlsf_create, then the rest of the buffer becomes the first pool.
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes);
// Adds bytes at mem as a pool; null, with a message on the console, when mem is misaligned or
// the payload is outside kTlsfBlockSizeMin..kTlsfBlockSizeMax.
pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes);
// The pool that tlsf_create_with_pool placed right after the control structure.
pool_t tlsf_get_pool(tlsf_t tlsf);
// Takes a pool added by tlsf_add_pool out of the heap when none of its memory is in use (it is
// one free block) and returns true; the caller may then release the memory. False, changing
// nothing, while any block of the pool is in use.
bool tlsf_remove_pool(tlsf_t tlsf, pool_t pool);

// Null when size is 0 or too large, or the pool has no fitting free block.
void* tlsf_malloc(tlsf_t tlsf, size_t size);
// Payload aligned to align (a power of two).
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size);
// A null ptr allocates, size 0 frees and returns null; grows in place when the next block is
// free and large enough, else moves (null and the old block untouched when that fails).
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size);
// Null is ignored.
void tlsf_free(tlsf_t tlsf, void* ptr);
// Payload bytes of a block; 0 for null.
size_t tlsf_block_size(void* ptr);

// Calls walker (or the printing default when null) for every block of the pool.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user);

size_t tlsf_size();            // control structure
size_t tlsf_align_size();      // kTlsfAlignSize
size_t tlsf_block_size_min();  // kTlsfBlockSizeMin
size_t tlsf_block_size_max();  // kTlsfBlockSizeMax
size_t tlsf_pool_overhead();   // kTlsfPoolOverhead
size_t tlsf_alloc_overhead();  // kTlsfAllocOverhead

// List indices of a free block of this size, and of the first list a request of this size
// searches (rounded up to the next list boundary).
void TlsfMappingInsert(size_t size, int* pFl, int* pSl);
void TlsfMappingSearch(size_t size, int* pFl, int* pSl);
// The smallest free block a request of this size (already adjusted to the alignment) is sure to
// find: the lower bound of the first list the search looks in. A pool made for one request must
// hold a block at least this large, not merely the request.
size_t TlsfSearchFloor(size_t size);

}  // namespace TAV
