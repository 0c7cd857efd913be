// The grass pass on the device: per-class effects with their declaration cache, the instanced draw of a cell's groups, the pass over a view's cells, the grass binder and the release of the device data.
#include "Gx/Grass/gxGrassDraw.h"

#include "Gx/Grass/gxGrassPack.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxVertexFormat.h"
#include "Gx/Render/gxDrawPass.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxGrassBending.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/Entity.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace GX {

// Draws the packed grass with instancing: RenderScene turns a scene into a GrassView, Render
// collects the cells of that view, and DrawCell issues at most one indexed draw per group. The
// per-class device data sits in g_Effects, which runs parallel to the grid's name list and is
// filled on demand by GetEffect. Classes with the same vertex layout share a declaration, which an
// effect refers to by its index in the cache. Grid, effects and release list are shared, so Render
// holds the grass lock while it works on them. RenderRelease only queues device handles;
// FlushReleaseList gives them back to the device.
ORB::LuaInt g_nGrassFadeRangeMax("gx.GrassFadeRangeMax", nullptr, 80, false);
ORB::LuaInt g_nGrassFadeRangeMin("gx.GrassFadeRangeMin", nullptr, 100, false);

static ORB::LuaInt g_nRenderGrass("gx.RenderGrass", nullptr, 1, false);

void GrassShaderData::LookUpParameters(Shader& shader)
{
    // The order must match the Param enum, because DrawCell picks a handle by enum value: entry 5,
    // "GrassBendingBegin", is read back as kBendingBegin.
    static const char* const s_aszNames[kParamCount] = {"WorldScale", "WorldOffset", "UnpackCoef", "GrassFade",
        "GrassHeightScale", "GrassBendingBegin", "GrassBendingDir"};
    for (int32_t i = 0; i < kParamCount; ++i)
        m_aHandles[i] = shader.GetParameter(s_aszNames[i]);
}

IShaderData* NewGrassShaderData() { return new GrassShaderData; }

}  // namespace GX

namespace GX::Grass {

namespace {

const TAV::StrID g_idGrassEffect("DL_Grass.fx");
// Material bit that makes a shader key depend on the clouds setting. MakeGrassKey and Render must
// test the same bit, or a changed setting would leave old shaders in use.
constexpr uint64_t kCloudsShaderFlag = 0x8000000;
constexpr float kCellMetres = float(kCellSize) * 0.01f;

// Indexed by the grid's name index. GetEffect may grow the vector, so an Effect pointer must not
// be kept across another GetEffect call.
std::vector<Effect> g_Effects;
// Effects store positions in this list, so single entries must not be removed; RenderRelease
// clears it together with the effects.
std::vector<std::pair<int32_t, int32_t>> g_Declarations;  // (layout, device handle)
int32_t g_nLastClouds = 0;

// The first level of detail's mesh and material of the class's default state.
void FindClassMesh(TAV::StrID name, GXMesh*& pMesh, const Material*& pMaterial)
{
    // Both results are cleared first, so each early return leaves them null. Mesh and material are
    // looked up separately, and one can be set without the other.
    pMesh = nullptr;
    pMaterial = nullptr;
    auto it = ORB::g_ClassRecords.find(name);
    const ORB::ClassRecord* pClass = it != ORB::g_ClassRecords.end() ? it->second : nullptr;
    if (!pClass || !pClass->m_pEntity)
        return;
    const ORB::Entity::State* pState = ClassState(pClass);
    if (!pState)
        return;
    const auto& lod = pState->m_LODs[0];
    if (g_pMaterialManager && !lod.m_Materials.empty())
        pMaterial = g_pMaterialManager->FindMaterial(lod.m_Materials[0].m_File.c_str());
    if (!lod.m_MeshFile.empty())
        pMesh = GetMesh(lod.m_MeshFile.c_str());
}

// The device ranges of the sub-mesh (a mesh loaded off the render thread gets them later).
void ReadRanges(Effect& e, const SubMeshDev& s)
{
    e.m_hVertexBuffer = s.m_VertexBuffer.m_nHandle;
    e.m_nVertexOffset = s.m_VertexBuffer.m_nOffset;
    e.m_nStride = s.m_VertexBuffer.m_nStride;
    e.m_hIndexBuffer = s.m_IndexBuffer.m_nHandle;
    e.m_nIndexOffset = s.m_IndexBuffer.m_nOffset;
}

void RecordMesh(Effect& e, const GXMesh& mesh)
{
    // Returning here leaves m_bHasMesh false, which makes GetEffect look the mesh up again at its
    // next call.
    if (mesh.m_nSubMeshes <= 0 || !mesh.m_pSubMeshes)
        return;
    const SubMeshDev& s = mesh.m_pSubMeshes[0];
    // Points into the mesh's own array, so the effect relies on the mesh staying loaded.
    e.m_pSubMesh = &s;
    e.m_hVertexBuffer = s.m_VertexBuffer.m_nHandle;
    e.m_nVertexOffset = s.m_VertexBuffer.m_nOffset;
    e.m_nStride = s.m_VertexBuffer.m_nStride;
    e.m_nVertexCount = s.m_nVertices;
    e.m_hIndexBuffer = s.m_IndexBuffer.m_nHandle;
    e.m_nIndexOffset = s.m_IndexBuffer.m_nOffset;
    e.m_nIndexCount = s.m_nIndices;
    e.m_nLayout = s.m_nFormat;
    const float fHeight = mesh.m_Box.vMax.z - mesh.m_Box.vMin.z;
    // Scale and offset that take the box's bottom to 0 and its top to 1. With z from 0.5 to 2.5
    // they are 0.5 and -0.25, so 2.5 gives 1.25 - 0.25 = 1. A flat mesh gets zeros instead of a
    // division by zero.
    e.m_afHeightScale[0] = fHeight > 0.0f ? 1.0f / fHeight : 0.0f;
    e.m_afHeightScale[1] = fHeight > 0.0f ? -mesh.m_Box.vMin.z / fHeight : 0.0f;
    e.m_afHeightScale[2] = e.m_afHeightScale[3] = 0.0f;
    std::copy_n(mesh.m_PositionDecode, 4, e.m_afUnpack);
    e.m_fRadius = mesh.m_Sphere.fRadius;
    e.m_nDeclaration = FindDeclaration(e.m_nLayout);
    e.m_bHasMesh = true;
}

void RequestShaders(Effect& e)
{
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache || !e.m_pMaterial)
        return;
    const bool bClouds = g_nEnableCloudsShadow.m_nValue != 0;
    // The three variants are requested together because GetEffect looks only at slot 0 to decide
    // whether shaders are wanted.
    for (GrassEffect kind : {GrassEffect::Plain, GrassEffect::Bending, GrassEffect::Far}) {
        const ShaderKey key = MakeGrassKey(*e.m_pMaterial, e.m_nLayout, kind, bClouds);
        Shader* pShader = pCache->GetShader(g_idGrassEffect, &key, true);
        if (pShader)
            pShader->SetShaderData(NewGrassShaderData());
        e.m_apShaders[int(kind)] = pShader;
    }
}

void SetParam(Shader& shader, const GrassShaderData* pData, int32_t nParam, const float* v)
{
    // A zero handle means the program lacks the parameter, so DrawCell can offer the same
    // parameters to each variant. The array must hold four floats, one constant vector.
    if (pData && pData->m_aHandles[nParam] && shader.m_pProgram)
        shader.m_pProgram->SetConstants(pData->m_aHandles[nParam], v, 1);
}

BendingState CurrentBending()
{
    const GrassBenderState s = GetGrassBender();
    BendingState b;
    std::copy_n(s.m_afPosition, 3, b.m_afBegin);
    std::copy_n(s.m_afTrailDirection, 3, b.m_afDir);
    b.m_fLength = s.m_fTrailLength;
    // The bender reports a radius, while the band test and the shader constant take the full
    // width.
    b.m_fWidth = s.m_fRadius * 2.0f;
    return b;
}

// Computed once per pass by Render and read by DrawCell for each group, so a direct DrawCell call
// uses the values of the last pass.
float g_afFade[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

std::vector<Effect>& Effects() { return g_Effects; }

int32_t FindDeclaration(int32_t nLayout)
{
    for (size_t i = 0; i < g_Declarations.size(); ++i)
        if (g_Declarations[i].first == nLayout)
            return int32_t(i);
    // Failures are not cached: after -1, a later call for the same layout tries again.
    const VertexFormat* pFormat = GetVertexFormat(nLayout);
    if (!pFormat || !g_pRenderDevice)
        return -1;
    std::vector<VertexElement> elements(pFormat->m_pElements, pFormat->m_pElements + pFormat->m_nElements);
    // These two elements read the Instance records that DrawCell binds to stream 1, so their
    // offsets must follow the layout of Instance.
    elements.push_back(VertexElement{kUsageTexCoord0 + 2, 1, kElemColor, 0, 1});
    elements.push_back(VertexElement{kUsageTexCoord3, 1, kElemColor, 4, 1});
    const int32_t h = g_pRenderDevice->CreateVertexDeclaration(int32_t(elements.size()), elements.data());
    if (h < 0)
        return -1;
    g_Declarations.emplace_back(nLayout, h);
    return int32_t(g_Declarations.size() - 1);
}

int32_t DeclarationHandle(int32_t nIndex)
{
    return nIndex >= 0 && size_t(nIndex) < g_Declarations.size() ? g_Declarations[size_t(nIndex)].second : -1;
}

ShaderKey MakeGrassKey(const Material& material, int32_t nLayout, GrassEffect effect, bool bClouds)
{
    ShaderKey key;
    key.m_idDefines = material.m_idDefines;
    // The clouds variant is selected by text added to the defines: "A" becomes "A|CLOUDS". A
    // material without the flag keeps the same key whatever the setting.
    if (bClouds && (material.m_uDefines & kCloudsShaderFlag)) {
        const std::string s = std::string(material.m_idDefines.IsEmpty() ? "" : material.m_idDefines.c_str()) + "|CLOUDS";
        key.m_idDefines = TAV::StrID(s.c_str());
    }
    // Clears bits 1 and 2 and keeps the others, so 0xF becomes 0x9.
    key.m_uDefines = material.m_uDefines & ~uint64_t(0x6);
    key.m_uPassDefines = 2;
    // The layout is stored plus one, so layout 4 is written as 5 and -1 as 0. The masks keep the
    // material's other geometry bits apart from this field.
    key.m_uGeomDefines = (material.m_uGeomDefines & ~kGeomVertexFormatMask) | (uint32_t(nLayout + 1) & kGeomVertexFormatMask);
    key.m_uPlatformDefines = material.m_uPlatformDefines;
    switch (effect) {
    case GrassEffect::Plain:
        key.m_uOpDefines = material.m_uOpDefines;
        break;
    case GrassEffect::Bending:
        key.m_uOpDefines = uint16_t(material.m_uOpDefines | 0x200);
        break;
    case GrassEffect::Far:
        // Replaces the material's bits, where the bending variant adds one to them.
        key.m_uOpDefines = 1;
        break;
    }
    return key;
}

Effect* GetEffect(uint32_t uNameIndex)
{
    const Grid& grid = ModuleGrid();
    if (uNameIndex >= grid.m_Names.size())
        return nullptr;
    // Names can be added between passes by packing, so the vector catches up here; existing
    // entries keep their data.
    if (g_Effects.size() < grid.m_Names.size())
        g_Effects.resize(grid.m_Names.size());
    Effect& e = g_Effects[uNameIndex];
    // Repeated at each call until a mesh has been recorded, so a class whose mesh was not
    // available gets another chance.
    if (!e.m_bHasMesh) {
        GXMesh* pMesh = nullptr;
        const Material* pMaterial = nullptr;
        FindClassMesh(grid.m_Names[uNameIndex], pMesh, pMaterial);
        e.m_pMaterial = pMaterial;
        if (pMesh)
            RecordMesh(e, *pMesh);
    }
    if (e.m_pSubMesh)
        ReadRanges(e, *e.m_pSubMesh);
    // Covers the first use and also the renewal after Render has emptied slot 0.
    if (!e.m_apShaders[0] && e.m_bHasMesh)
        RequestShaders(e);
    return &e;
}

void DrawCell(Cell& cell, float* pRequests, const GrassView& view, int32_t nPass)
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return;
    const int32_t nCol = cell.m_Pos.x, nRow = cell.m_Pos.y;
    // Centre of the cell in metres; positions on the grid are whole hundredths of a metre.
    const float cx = float(nCol * kCellSize + kCellSize / 2) * 0.01f;
    const float cy = float(nRow * kCellSize + kCellSize / 2) * 0.01f;
    // Depends only on camera and cell, so it is computed once, and CopyIndex turns it into a copy
    // number for each group below.
    const float t = ViewT(view.m_afCamera[0] - cx, view.m_afCamera[1] - cy, view.m_afViewDir[0], view.m_afViewDir[1]);
    const float fRangeMin = float(g_nGrassFadeRangeMin.m_nValue);
    const BendingState bending = CurrentBending();
    for (Group& g : cell.m_Groups) {
        Effect* pEffect = GetEffect(g.m_uNameIndex);
        // A class without mesh or material is not drawn.
        if (!pEffect || !pEffect->m_bHasMesh || !pEffect->m_pMaterial)
            continue;
        Effect& e = *pEffect;
        if (!DrawsInPass(e.m_pMaterial->m_iBlend == 1, nPass))
            continue;
        const uint32_t uCopies = std::max(1u, g.m_uCopies);
        const uint32_t r = CopyIndex(t, uCopies);
        // A group's buffer holds its copies one after another, n records each, and one copy is
        // drawn. With 12 records in 3 copies n is 4, and copy 2 starts at record 8. Taking the
        // smaller of count and vector size keeps the draw inside the buffer.
        const uint32_t n = std::min<uint32_t>(g.m_uCount, uint32_t(g.m_Instances.size())) / uCopies;
        const int32_t hDecl = DeclarationHandle(e.m_nDeclaration);
        // Tested before the instance buffer is made, so a group that cannot be drawn yet allocates
        // nothing.
        if (n == 0 || hDecl < 0 || e.m_hVertexBuffer < 0 || e.m_hIndexBuffer < 0 || e.m_nIndexCount <= 0)
            continue;
        // The buffer is filled once, with all copies, and then reused. Later changes to
        // m_Instances do not reach the device while this handle stays set. A failed creation is
        // tried again at the next draw.
        if (g.m_nVertexBuffer < 0) {
            const int32_t nBytes = int32_t(g.m_Instances.size() * sizeof(Instance));
            g.m_nVertexBuffer = pDev->CreateVertexBuffer(nBytes, 0);
            if (g.m_nVertexBuffer < 0)
                continue;
            pDev->UpdateBuffer(g.m_nVertexBuffer, 0, nBytes, kLockWrite, g.m_Instances.data());
        }
        pDev->SetVertexBuffer(1, g.m_nVertexBuffer, int32_t(r * n * sizeof(Instance)), int32_t(sizeof(Instance)));
        if (pRequests && view.m_fProjectionScale > 0.0f) {
            // Approximate size on the target in pixels, used to rank texture requests: radius 0.5
            // at 10 metres with width 1920 and scale 1 gives 96. Distances below one metre count
            // as one, which also avoids a division by zero.
            const float fValue =
                e.m_fRadius * view.m_fScreenFactor / (std::max(cell.m_fDistance, 1.0f) * view.m_fProjectionScale);
            // A class can occur in many cells, so the largest value wins. It is recorded before
            // the shader test, so textures are requested even while the shader is not ready.
            pRequests[g.m_uNameIndex] = std::max(pRequests[g.m_uNameIndex], fValue);
        }
        pDev->SetVertexBuffer(0, e.m_hVertexBuffer, e.m_nVertexOffset, e.m_nStride);
        pDev->SetVertexDeclaration(hDecl);
        // A trail of length zero means no bending, and the band test is then skipped.
        const bool bInBand = bending.m_fLength > 0.0f && InBendingBand(nCol, nRow, e.m_fRadius, bending);
        const GrassEffect kind = ChooseEffect(fRangeMin, cell.m_fDistance, bending, bInBand);
        Shader* pShader = e.m_apShaders[int(kind)];
        if (!pShader || !pShader->EnsureLoaded())
            continue;
        pShader->BindFrameParameters();
        ShaderMaterialView material;
        FillShaderMaterialView(*e.m_pMaterial, material);
        pShader->BindMaterial(0, &material, nullptr);
        // Null when the shader carries another kind of data; SetParam then does nothing.
        const auto* pData = dynamic_cast<const GrassShaderData*>(pShader->GetShaderData());
        if (kind == GrassEffect::Bending) {
            // The fourth components carry the trail's length here and its width in the next
            // vector.
            const float begin[4] = {bending.m_afBegin[0], bending.m_afBegin[1], bending.m_afBegin[2], bending.m_fLength};
            const float dir[4] = {bending.m_afDir[0], bending.m_afDir[1], bending.m_afDir[2], bending.m_fWidth};
            SetParam(*pShader, pData, GrassShaderData::kBendingBegin, begin);
            SetParam(*pShader, pData, GrassShaderData::kBendingDir, dir);
        }
        // The third value is the cell's height span in metres; with heights 1000 to 1250 it is
        // 2.5, and the offset below is 10. The subtraction is done in 64 bits because the
        // difference of two int32 heights can overflow.
        const float scale[4] = {47.99f, 47.99f, float(int64_t(cell.m_nZMax) - cell.m_nZMin) * 0.01f, 0.0f};
        const float offset[4] = {float(nCol) * kCellMetres, float(nRow) * kCellMetres, float(cell.m_nZMin) * 0.01f, 0.0f};
        SetParam(*pShader, pData, GrassShaderData::kWorldScale, scale);
        SetParam(*pShader, pData, GrassShaderData::kWorldOffset, offset);
        SetParam(*pShader, pData, GrassShaderData::kUnpackCoef, e.m_afUnpack);
        SetParam(*pShader, pData, GrassShaderData::kGrassFade, g_afFade);
        SetParam(*pShader, pData, GrassShaderData::kGrassHeightScale, e.m_afHeightScale);
        // The view as plain parameters where no frame block carries it.
        if (ShaderProgram* pProgram = pShader->m_pProgram.Get()) {
            if (const int32_t h = pShader->GetParameter("ViewProjection"); h && CurrentFrameConstants())
                pProgram->SetConstants(h, CurrentFrameConstants()->m_aMatrices[kMxViewProjection], 4);
            if (const int32_t h = pShader->GetParameter("EyePosWorld")) {
                const float eye[4] = {view.m_afCamera[0], view.m_afCamera[1], view.m_afCamera[2], 1.0f};
                pProgram->SetConstants(h, eye, 1);
            }
        }
        pShader->Apply();
        pDev->SetIndexBuffer(e.m_hIndexBuffer, kIndex16);
        // The offset is in bytes and the indices are 16 bits wide, so 600 bytes means first index
        // 300. The last argument is the instance count of one copy.
        pDev->DrawIndexed(kPrimTriangleList, e.m_nIndexCount, e.m_nIndexOffset / 2, 0, int32_t(n));
        pShader->UnbindTextures();
    }
}

void FlushReleaseList()
{
    // The lock is recursive, which lets Render call this while already holding it.
    std::lock_guard<std::recursive_mutex> lock(GrassLock());
    std::vector<int32_t>& list = ReleaseList();
    if (RenderDevice* pDev = g_pRenderDevice)
        for (int32_t h : list)
            pDev->ReleaseResource(h);
    list.clear();
}

void Render(const GrassView& view, int32_t nPass)
{
    ServiceRequest();
    if (!g_nRenderGrass.m_nValue)
        return;
    std::lock_guard<std::recursive_mutex> lock(GrassLock());
    // Handles queued since the last pass go back to the device before this pass binds anything.
    FlushReleaseList();
    Grid& grid = ModuleGrid();
    const float fMax = float(g_nGrassFadeRangeMax.m_nValue);
    // A maximum range of 0 turns the drawing off.
    if (!grid.Exists() || fMax * fMax < 0.001f || !view.m_pPatches)
        return;
    // One slot per name, zero meaning not drawn. The lock keeps the name list from growing during
    // the pass.
    std::vector<float> requests(grid.m_Names.size(), 0.0f);
    FadeParams(fMax, float(g_nGrassFadeRangeMin.m_nValue), g_afFade);
    // Emptying slot 0 is enough to make GetEffect request all three variants with new keys.
    // Materials without the flag are left alone because their keys do not change.
    if (g_nEnableCloudsShadow.m_nValue != g_nLastClouds) {
        for (Effect& e : g_Effects)
            if (e.m_pMaterial && (e.m_pMaterial->m_uDefines & kCloudsShaderFlag))
                e.m_apShaders[0] = nullptr;
        g_nLastClouds = g_nEnableCloudsShadow.m_nValue;
    }
    std::vector<Cell*> cells;
    CollectCells(grid, *view.m_pPatches, view.m_afCamera, fMax, nPass, cells);
    RenderDevice* pDev = g_pRenderDevice;
    // Blend and depth state are touched only when there is sorted grass to draw, and the same
    // condition guards setting them back.
    const bool bSorted = nPass == kSortedPass && pDev && !cells.empty();
    if (bSorted) {
        pDev->SetBlendState(1, 6, 7, 0, 0);
        pDev->SetDepthState(1, 5, 0);
    }
    for (Cell* pCell : cells)
        DrawCell(*pCell, requests.data(), view, nPass);
    if (bSorted) {
        pDev->SetBlendState(0, 6, 7, 0, 0);
        pDev->SetDepthState(-1, 5, 1);
    }
    // Leaves no grass buffer bound, since the buffers may be released before the next pass.
    if (pDev) {
        pDev->SetVertexBuffer(1, -1, 0, 0);
        pDev->SetVertexBuffer(0, -1, 0, 0);
        pDev->SetIndexBuffer(-1, kIndex16);
    }
    // The unsigned counter is tested before it is decremented, so size 3 visits 2, 1, 0 and an
    // empty vector none. Each drawn class sends one request with its largest value.
    for (size_t i = requests.size(); i-- > 0;)
        if (requests[i] != 0.0f && i < g_Effects.size() && g_Effects[i].m_pMaterial && g_pTextureManager)
            g_pTextureManager->RequestMaterialTextures(*g_Effects[i].m_pMaterial, requests[i]);
}

void RenderScene(TSceneDescr& scene, int32_t nPass)
{
    // Selects one of the scene's two sets of view data. Patches, camera and matrices must come
    // from the same set.
    const int32_t nParity = g_pEngine ? (g_pEngine->m_nRenderParity & 1) : 0;
    GrassView view;
    view.m_pPatches = &scene.m_Patches[nParity];
    std::copy_n(scene.m_afCameraParity[nParity], 3, view.m_afCamera);
    const TAV::Matrix44& v = scene.m_mView[nParity];
    view.m_afViewDir[0] = v.m[2];
    view.m_afViewDir[1] = v.m[6];
    // For a perspective projection this element is the reciprocal of the tangent of half the
    // horizontal field of view, so 2.0 gives 0.5. A value of zero or less falls back to 1.
    const float fProj = scene.m_mProj[nParity](0, 0);
    view.m_fProjectionScale = fProj > 0.0f ? 1.0f / fProj : 1.0f;
    if (RenderDevice* pDev = g_pRenderDevice) {
        int32_t w = 0, h = 0;
        pDev->GetRenderTargetSize(pDev->GetRenderTarget(0), &w, &h);
        view.m_fScreenFactor = float(w);
    }
    Render(view, nPass);
}

// Queues the declaration handles instead of releasing them, so no device is needed here. Effects
// are cleared with the declarations because they hold indices into that list. It takes no lock
// itself, so the caller must hold the grass lock.
void RenderRelease()
{
    std::vector<int32_t>& list = ReleaseList();
    for (const auto& d : g_Declarations)
        list.push_back(d.second);
    g_Declarations.clear();
    g_Effects.clear();
    Release();
}

void RenderReleaseLocked()
{
    std::lock_guard<std::recursive_mutex> lock(GrassLock());
    RenderRelease();
}

namespace {

// The alpha-blended grass of a deferred scene's sorted pass.
class SortedGrassPass : public IDrawPass {
public:
    const char* GetName() const override { return "sorted grass"; }
    void Draw(const DrawPassArgs& args) override { RenderScene(*args.m_pScene, kSortedPass); }
};

// The grass as the deferred scene, the realm changes and the engine's shut-down reach it.
class EngineGrassRenderer final : public IGrassRenderer {
public:
    void RenderDeferred(TSceneDescr& scene) override { RenderScene(scene, 0); }
    void ReleaseForRealmChange() override { RenderReleaseLocked(); }
    void ReleaseBuffers() override
    {
        // Releasing only fills the list, so the flush has to come second. A realm change leaves
        // the flush to the next Render.
        RenderReleaseLocked();
        FlushReleaseList();
    }
};

}  // namespace

void InstallGrassRenderer()
{
    // Static because the pass list and the renderer services receive the addresses, which must
    // stay valid after this function returns.
    static SortedGrassPass s_sortedPass;
    GetDrawPasses().Register(DrawStep::SortedGrass, &s_sortedPass);
    static EngineGrassRenderer s_grass;
    GetRendererServices().SetGrass(&s_grass);
}

}  // namespace GX::Grass
