// Grass storage: instance encoding, grouping, the grass file's writer and checked reader, and the file requests.
#include "Gx/Grass/gxGrassStorage.h"

#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace GX::Grass {

namespace {

// Keeps the module's grid of packed grass, encodes and decodes its 8-byte records, and carries the
// grid to and from its file. SaveFile and LoadFile hand over a block through g_pIoBlock and post a
// request number; ServeLocked then does the grid's part under the grass lock, on the render loop's
// thread or on the caller's when no loop runs. WriteGrid and ReadGrid must agree on one layout, in
// which the records follow the header in cell and group order. Vertex buffers of freed groups are
// not destroyed here but queued by ClearCell.
constexpr uint32_t kFilePageSize = 128 * 1024;
constexpr int32_t kFileZlibLevel = 7;
constexpr uint32_t kIoAllocStep = 8u << 20;

std::recursive_mutex g_GrassLock;
Grid g_Grid;
std::vector<int32_t> g_ReleaseList;

// Also the hand-over signal: the block is set before this becomes nonzero, and the error fields
// are written before it returns to 0, so those plain variables need no lock of their own.
std::atomic<int32_t> g_nRequest{0};
std::atomic<bool> g_bRenderLoop{false};
TAV::RefPtr<TAV::IBlock> g_pIoBlock;
const char* g_szIoError = nullptr;
// A copy of the details, because the error text belongs to the thread that served the request and
// RunRequest formats it again on its own.
std::string g_sIoError;

bool RealmMapSize(int32_t& nWidth, int32_t& nHeight)
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm || !pRealm->GetTerrain())
        return false;
    nWidth = pRealm->GetTerrain()->GetMapWidth();
    nHeight = pRealm->GetTerrain()->GetMapHeight();
    return true;
}
bool (*g_pfnMapSize)(int32_t&, int32_t&) = RealmMapSize;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The metre position used to order the copies of alpha-blended groups.
void SortPosition(const Instance& r, float& x, float& y)
{
    x = float((int32_t(InstanceX(r)) * 4799 - 127) / 255) * 0.01f;
    y = float((int32_t(InstanceY(r)) * 4799 - 127) / 255) * 0.01f;
}

// The details of the calling thread's error text, without its category.
std::string ErrorDetails()
{
    const char* sz = TAV::GetThreadErrorText();
    if (!sz)
        return std::string();
    const char* szArrow = std::strstr(sz, " -> ");
    return szArrow ? std::string(szArrow + 4) : std::string(sz);
}

void PushBE(std::vector<uint32_t>& words, uint32_t v) { words.push_back(TAV::SwapBytes32(v)); }

}  // namespace

// Adding 2399, half the divisor, rounds to the nearest step of about 19 units: 2400 becomes 128,
// which DecodeLocal turns back into 2409.
uint8_t EncodeLocal(int32_t nLocal) { return uint8_t((nLocal * 255 + 2399) / 4799); }
int32_t DecodeLocal(uint8_t b) { return (int32_t(b) * 4799 + 127) / 255; }
// The added 1048576 is 4096 × 256 and moves the signed range up to start at 0, so a component of 0
// gives 128. Components well outside ±4096 would wrap in the cast.
uint8_t EncodeUp(int32_t nComponent) { return uint8_t((nComponent * 255 + 1048576) / 8192); }

uint8_t EncodeHeight(int32_t h, int32_t nZMin, int32_t nZMax)
{
    if (nZMax <= nZMin)
        return 0;
    // 64-bit arithmetic keeps the product with 255 from overflowing, and half the range rounds to
    // nearest: for 100..300, height 200 gives (100 + 25500) / 200 = 128. A height outside the
    // range would wrap in the cast.
    const int64_t nRange = int64_t(nZMax) - nZMin;
    return uint8_t((nRange / 2 + (int64_t(h) - nZMin) * 255) / nRange);
}

uint8_t EncodeNormal(float f) { return uint8_t(int32_t((f + 1.0f) * 0.5f * 255.0f + 0.5f)); }

uint8_t EncodeScale(int32_t nPercent)
{
    // The clamp keeps byte 0 out of use, since 5 % still gives 1775 / 1000 = 1, so DecodeScale can
    // read 0 as 100 %. The steps are coarse: 100 % becomes 26 and reads back as 102.
    return uint8_t((Clamp(nPercent, 5, 1000) * 255 + 500) / 1000);
}

int32_t DecodeScale(uint8_t b)
{
    if (b == 0)
        return 100;
    return std::max(1, (int32_t(b) * 1000 + 127) / 255);
}

Instance MakeInstance(int32_t nLocalX, int32_t nLocalY, int32_t h, int32_t nZMin, int32_t nZMax, int32_t nUpX,
    int32_t nUpY, float fNormalX, float fNormalY, int32_t nScalePercent)
{
    Instance r;
    r.m_uWord0 = uint32_t(EncodeUp(nUpX)) << 24 | uint32_t(EncodeLocal(nLocalX)) << 16 |
                 uint32_t(EncodeLocal(nLocalY)) << 8 | EncodeHeight(h, nZMin, nZMax);
    r.m_uWord1 = uint32_t(EncodeUp(nUpY)) << 24 | uint32_t(EncodeNormal(fNormalX)) << 16 |
                 uint32_t(EncodeNormal(fNormalY)) << 8 | EncodeScale(nScalePercent);
    return r;
}

void NormalFromHeights(const int32_t h[3][3], float out[3])
{
    // h[row][column] over rows r0, r, r2 and columns c0, c, c2.
    const int32_t sx = 2 * (h[1][2] - h[1][0]) + h[2][2] + h[0][2] - h[2][0] - h[0][0];
    const int32_t sy = 2 * (h[2][1] - h[0][1]) + h[2][2] + h[2][0] - h[0][2] - h[0][0];
    // The weights 1-2-1 add up to 4 on each side and the outer columns lie 6 m apart, so the
    // quarter gives the mean rise over 6 m. Heights of 0, 300 and 600 across the columns give sx =
    // 2400 and nx = -6, which with z = 6 is a 45 degree slope.
    const float nx = float(sx) * 0.01f * -0.25f, ny = float(sy) * 0.01f * -0.25f;
    const float q = nx * nx + ny * ny + 36.0f;
    float k = 1.0f / std::sqrt(q + 1.2e-38f);
    k = k * (1.5f - q * 0.5f * k * k);
    out[0] = k * nx;
    out[1] = k * ny;
    out[2] = k * 6.0f;
}

void TerrainNormal(const uint16_t* pHeights, int32_t nW, int32_t nH, int32_t c, int32_t r, float out[3])
{
    c = Clamp(c, 0, nW - 1);
    r = Clamp(r, 0, nH - 1);
    // At the map's edge the border row or column stands in for the missing neighbour. nW and nH
    // must be at least 1.
    const int32_t cols[3] = {std::max(c - 1, 0), c, std::min(c + 1, nW - 1)};
    const int32_t rows[3] = {std::max(r - 1, 0), r, std::min(r + 1, nH - 1)};
    int32_t h[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            h[j][i] = pHeights[size_t(rows[j]) * nW + cols[i]];
    NormalFromHeights(h, out);
}

void MakeGroups(uint32_t uNameIndex, std::vector<Instance> records, bool bAlpha, std::vector<Group>& out)
{
    std::sort(records.begin(), records.end(), [](const Instance& a, const Instance& b) {
        return a.m_uWord0 != b.m_uWord0 ? a.m_uWord0 < b.m_uWord0 : a.m_uWord1 < b.m_uWord1;
    });
    // Groups are appended to out, and no records give no group. 2500 records make groups of 1024,
    // 1024 and 452; the last stores 452 × 8 = 3616 when alpha-blended.
    for (size_t uStart = 0; uStart < records.size(); uStart += kGroupSize) {
        const size_t n = std::min<size_t>(kGroupSize, records.size() - uStart);
        Group g;
        g.m_uNameIndex = uNameIndex;
        g.m_uCopies = bAlpha ? kSortedCopies : 1;
        g.m_uCount = uint32_t(n * g.m_uCopies);
        g.m_Instances.reserve(g.m_uCount);
        if (!bAlpha) {
            g.m_Instances.assign(records.begin() + uStart, records.begin() + uStart + n);
        } else {
            std::vector<std::pair<float, Instance>> keyed(n);
            for (uint32_t r = 0; r < kSortedCopies; ++r) {
                // Copy 0 is sorted for a viewer at (-100, 0) and copy 4 for one at (100, 0).
                // CopyIndex relies on these same angles, so both must change together.
                const double theta = (r * 0.25 - 1.0) * M_PI;
                const float px = float(100.0 * std::cos(theta)), py = float(100.0 * std::sin(theta));
                for (size_t i = 0; i < n; ++i) {
                    float x, y;
                    SortPosition(records[uStart + i], x, y);
                    keyed[i] = {(x - px) * (x - px) + (y - py) * (y - py), records[uStart + i]};
                }
                std::stable_sort(keyed.begin(), keyed.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
                for (const auto& k : keyed)
                    g.m_Instances.push_back(k.second);
            }
        }
        out.push_back(std::move(g));
    }
}

void ResetGrid(Grid& grid, int32_t nMapWidth, int32_t nMapHeight)
{
    grid.m_nCols = std::max(0, nMapWidth / kCellSize);
    grid.m_nRows = std::max(0, nMapHeight / kCellSize);
    // Clearing drops groups without queueing their vertex buffers, so a grid that has some must go
    // through Release or ClearCell first.
    grid.m_Cells.clear();
    grid.m_Cells.resize(size_t(grid.m_nCols) * grid.m_nRows);
    for (int32_t row = 0; row < grid.m_nRows; ++row)
        for (int32_t col = 0; col < grid.m_nCols; ++col)
            grid.m_Cells[size_t(row) * grid.m_nCols + col].m_Pos = TAV::Point(col, row, TAV::nInvalidZ);
}

uint32_t CountGroups(const Grid& grid)
{
    uint32_t n = 0;
    for (const Cell& c : grid.m_Cells)
        n += uint32_t(c.m_Groups.size());
    return n;
}

const char* WriteGrid(const Grid& grid, TAV::IBlock* pBlock)
{
    const uint32_t uGroups = CountGroups(grid);
    // Size 0 tells SaveFile to delete the file instead of writing one.
    if (uGroups == 0)
        return pBlock->SetSize(0);
    std::vector<uint32_t> words;
    PushBE(words, uGroups);
    for (const Cell& c : grid.m_Cells) {
        // An empty cell still writes its 0, because the grid's size is not stored and the reader
        // matches counts to cells by position.
        PushBE(words, uint32_t(c.m_Groups.size()));
        if (c.m_Groups.empty())
            continue;
        PushBE(words, uint32_t(c.m_nZMin));
        PushBE(words, uint32_t(c.m_nZMax));
        for (const Group& g : c.m_Groups) {
            PushBE(words, g.m_uNameIndex);
            PushBE(words, g.m_uCount);
            PushBE(words, g.m_uCopies);
        }
    }
    PushBE(words, uint32_t(grid.m_Names.size()));
    std::string names;
    for (const TAV::StrID& s : grid.m_Names) {
        names += s.c_str();
        names += '\0';
    }
    names.resize((names.size() + 3) / 4 * 4, '\0');
    const size_t uHeaderWords = words.size() + names.size() / 4;
    uint64_t uRecords = 0;
    for (const Cell& c : grid.m_Cells)
        for (const Group& g : c.m_Groups)
            uRecords += g.m_Instances.size();
    const uint64_t uTotal = 4 + uHeaderWords * 4 + uRecords * 8;
    if (uTotal > 0xFFFFFFFFull)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "grass grid too large to store");
    std::vector<uint8_t> bytes(static_cast<size_t>(uTotal));
    uint8_t* p = bytes.data();
    const uint32_t uN = TAV::SwapBytes32(uint32_t(uHeaderWords));
    std::memcpy(p, &uN, 4);
    p += 4;
    std::memcpy(p, words.data(), words.size() * 4);
    p += words.size() * 4;
    std::memcpy(p, names.data(), names.size());
    p += names.size();
    // Same walk as the header loop: records carry no group mark, so the reader finds them only by
    // this order and the counts.
    for (const Cell& c : grid.m_Cells)
        for (const Group& g : c.m_Groups)
            for (const Instance& r : g.m_Instances) {
                TAV::StoreLE32(p, r.m_uWord0);
                TAV::StoreLE32(p + 4, r.m_uWord1);
                p += 8;
            }
    if (const char* szErr = pBlock->SetSize(uint32_t(uTotal)))
        return szErr;
    return pBlock->Write(0, bytes.data(), uint32_t(uTotal));
}

const char* ReadGrid(Grid& grid, TAV::IBlock* pBlock, std::string& sReason)
{
    // Everything is read into a separate grid, so a failed check leaves the caller's grid and its
    // vertex buffers alone.
    Grid result;
    result.m_nCols = grid.m_nCols;
    result.m_nRows = grid.m_nRows;
    ResetGrid(result, grid.m_nCols * kCellSize, grid.m_nRows * kCellSize);
    result.m_Names = grid.m_Names;
    auto fail = [&](const char* szWhy) {
        sReason = szWhy;
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "grass file: %s", szWhy);
    };
    const uint32_t uSize = pBlock ? pBlock->GetSize() : 0;
    if (uSize == 0) {
        for (Cell& c : grid.m_Cells)
            ClearCell(c);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (const char* szErr = TAV::ReadBlockGrowing(pBlock, 0, uSize, bytes))
        return szErr;
    if (uSize < 4)
        return fail("shorter than its header count");
    uint32_t uN;
    std::memcpy(&uN, bytes.data(), 4);
    uN = TAV::SwapBytes32(uN);
    // 64-bit, since a header count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass the
    // check.
    const uint64_t uDataStart = 4 + uint64_t(uN) * 4;
    if (uDataStart > uSize)
        return fail("header longer than the file");
    auto word = [&](uint32_t i) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + 4 + size_t(i) * 4, 4);
        return TAV::SwapBytes32(v);
    };
    uint32_t uAt = 1;  // the group total is not needed
    if (uN < 1)
        return fail("header ends early");
    std::vector<Group*> groups;
    for (Cell& c : result.m_Cells) {
        if (uAt >= uN)
            return fail("header ends early");
        const uint32_t uG = word(uAt++);
        if (uG == 0)
            continue;
        // Each group takes three words and the z range two. Testing them together covers the
        // unchecked word calls below and bounds the resize by the file's size.
        if (uint64_t(uG) * 3 + 2 > uint64_t(uN - uAt))
            return fail("group count runs past the header");
        c.m_nZMin = int32_t(word(uAt++));
        c.m_nZMax = int32_t(word(uAt++));
        c.m_Groups.resize(uG);
        for (Group& g : c.m_Groups) {
            g.m_uNameIndex = word(uAt++);
            g.m_uCount = word(uAt++);
            g.m_uCopies = word(uAt++);
            if (g.m_uCopies != 1 && g.m_uCopies != kSortedCopies)
                return fail("copies other than 1 or 8");
            if (g.m_uCount == 0 || g.m_uCount % g.m_uCopies != 0)
                return fail("record count not a whole number of copies");
            // The pointers stay valid because neither the cells nor this cell's groups are resized
            // again before the records are filled.
            groups.push_back(&g);
        }
    }
    if (uAt >= uN)
        return fail("header ends before the name count");
    const uint32_t uS = word(uAt++);
    const uint8_t* pNames = bytes.data() + 4 + size_t(uAt) * 4;
    const uint8_t* pNamesEnd = bytes.data() + uDataStart;
    // Each name takes at least its zero byte, so a count above the remaining bytes can't be met;
    // this also bounds the reserve.
    if (uint64_t(uS) > uint64_t(pNamesEnd - pNames))
        return fail("name count larger than the header");
    std::vector<TAV::StrID> names;
    names.reserve(uS);
    for (uint32_t i = 0; i < uS; ++i) {
        const uint8_t* pZero = static_cast<const uint8_t*>(std::memchr(pNames, 0, size_t(pNamesEnd - pNames)));
        if (!pZero)
            return fail("name runs past the header");
        names.emplace_back(reinterpret_cast<const char*>(pNames));
        pNames = pZero + 1;
    }
    uint64_t uRecordBytes = 0;
    for (const Group* g : groups) {
        if (g->m_uNameIndex >= uS)
            return fail("name index out of range");
        uRecordBytes += uint64_t(g->m_uCount) * 8;
    }
    // Tested before the record vectors are sized, so an excessive count allocates nothing. Extra
    // bytes after the last record are accepted.
    if (uRecordBytes > uSize - uDataStart)
        return fail("records run past the end");
    const uint8_t* p = bytes.data() + uDataStart;
    for (Group* g : groups) {
        g->m_Instances.resize(g->m_uCount);
        for (Instance& r : g->m_Instances) {
            r.m_uWord0 = TAV::LoadLE32(p);
            r.m_uWord1 = TAV::LoadLE32(p + 4);
            p += 8;
        }
    }
    result.m_Names = std::move(names);
    // The old groups' buffers are queued only now that every check has passed; the new groups
    // start with none.
    for (Cell& c : grid.m_Cells)
        ClearCell(c);
    grid = std::move(result);
    return nullptr;
}

Grid& ModuleGrid() { return g_Grid; }
std::recursive_mutex& GrassLock() { return g_GrassLock; }
std::vector<int32_t>& ReleaseList() { return g_ReleaseList; }

// Writes to the shared release list, so the grass lock must be held even for a grid of the
// caller's own. A negative index means the group has no buffer.
void ClearCell(Cell& cell)
{
    for (Group& g : cell.m_Groups)
        if (g.m_nVertexBuffer >= 0)
            g_ReleaseList.push_back(g.m_nVertexBuffer);
    cell.m_Groups.clear();
}

void SetMapSizeSource(bool (*pfnGet)(int32_t&, int32_t&)) { g_pfnMapSize = pfnGet ? pfnGet : RealmMapSize; }

bool GetMapSize(int32_t& nWidth, int32_t& nHeight) { return g_pfnMapSize(nWidth, nHeight); }

void SetRenderLoopRunning(bool bRunning) { g_bRenderLoop = bRunning; }

namespace {

// Needs g_GrassLock. Reading the request again here lets the render loop and a worker both arrive,
// as the second finds 0 and returns.
void ServeLocked()
{
    const int32_t nRequest = g_nRequest.load();
    if (nRequest == 0)
        return;
    g_szIoError = nullptr;
    if (nRequest == 1) {
        int32_t nW = 0, nH = 0;
        if (!g_pfnMapSize(nW, nH))
            nW = nH = 0;
        // The grid is rebuilt only when the map's cell counts differ or there is none. Release
        // comes first so that ResetGrid doesn't drop vertex buffers.
        if (g_Grid.m_nCols != nW / kCellSize || g_Grid.m_nRows != nH / kCellSize || !g_Grid.Exists()) {
            Release();
            ResetGrid(g_Grid, nW, nH);
        }
        std::string sReason;
        g_szIoError = ReadGrid(g_Grid, g_pIoBlock.Get(), sReason);
        if (g_szIoError) {
            g_sIoError = ErrorDetails();
            std::string sLine = "Grass file not loaded: " + sReason + "\n";
            TAV::Debug::WriteText(sLine.c_str(), false);
        }
    } else if (nRequest == 2 && g_Grid.Exists()) {
        g_szIoError = WriteGrid(g_Grid, g_pIoBlock.Get());
        if (g_szIoError)
            g_sIoError = ErrorDetails();
    }
    // Must stay last: the waiting thread goes on as soon as it sees 0 and reads the error fields.
    g_nRequest = 0;
}

// Posts the request and waits until the render loop (or this thread, without one) served it.
const char* RunRequest(int32_t nRequest)
{
    // g_pIoBlock must be set already. While a render loop runs, the caller must neither hold the
    // grass lock nor be the thread that calls ServiceRequest, or the request could not be served.
    g_nRequest = nRequest;
    while (g_nRequest.load() != 0) {
        if (!g_bRenderLoop.load()) {
            std::lock_guard<std::recursive_mutex> lock(g_GrassLock);
            ServeLocked();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g_szIoError)
        return TAV::FormatError(g_szIoError, "%s", g_sIoError.c_str());
    return nullptr;
}

std::mutex g_FileLock;  // one request at a time

}  // namespace

void ServiceRequest()
{
    if (g_nRequest.load() == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_GrassLock);
    ServeLocked();
}

const char* SaveFile(const char* szPath)
{
    if (const char* szErr = TAV::CheckChangeablePath(szPath))
        return szErr;
    std::lock_guard<std::mutex> fileLock(g_FileLock);
    TAV::RefPtr<TAV::IBlock> pMem;
    TAV::CreateMemBlock(pMem, kIoAllocStep);
    g_pIoBlock = pMem;
    // Only the copy into memory runs under the grass lock; compressing and writing follow on this
    // thread, still under g_FileLock.
    const char* szErr = RunRequest(2);
    g_pIoBlock = nullptr;
    if (szErr)
        return szErr;
    if (pMem->GetSize() == 0) {
        if (!TAV::FS::Exists(szPath))
            return nullptr;
        return TAV::FS::Delete(szPath);
    }
    return TAV::FS::WriteReplacingFile(szPath, [&](const char* szTemp) -> const char* {
        TAV::RefPtr<TAV::IBlock> pFile;
        if (const char* szOpen = TAV::FS::Open(pFile, szTemp,
                TAV::FS::omRead | TAV::FS::omWrite | TAV::FS::omCreate | TAV::FS::omTruncate | TAV::FS::omRaw))
            return szOpen;
        TAV::RefPtr<TAV::IBlock> pZlib;
        const char* szE = TAV::CreateZlibBlock(pZlib, pFile, kFilePageSize, kFileZlibLevel);
        if (!szE)
            szE = pZlib->SetSize(pMem->GetSize());
        if (!szE)
            szE = pZlib->Write(0, pMem->GetData(), pMem->GetSize());
        if (!szE)
            szE = pZlib->Flush();
        pZlib = nullptr;
        if (!szE)
            szE = pFile->Flush();
        return szE;
    });
}

const char* LoadFile(const char* szPath)
{
    std::lock_guard<std::mutex> fileLock(g_FileLock);
    TAV::RefPtr<TAV::IBlock> pBlock;
    // A null or empty path or a missing file leaves pBlock null, which ReadGrid takes as a grid
    // without groups. A file that fails to load returns before any request is posted.
    if (szPath && *szPath && TAV::FS::Exists(szPath)) {
        if (const char* szErr = TAV::FS::LoadFile(pBlock, szPath))
            return szErr;
    }
    g_pIoBlock = pBlock;
    const char* szErr = RunRequest(1);
    g_pIoBlock = nullptr;
    return szErr;
}

void Release()
{
    // The buffers are queued before the cells go. The caller must hold the grass lock.
    for (Cell& c : g_Grid.m_Cells)
        ClearCell(c);
    g_Grid.m_Cells.clear();
    g_Grid.m_nCols = g_Grid.m_nRows = 0;
}

void ReleaseLocked()
{
    std::lock_guard<std::recursive_mutex> lock(g_GrassLock);
    Release();
}

}  // namespace GX::Grass
