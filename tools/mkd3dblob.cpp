// Makes the tests' precompiled shader fixtures: compiles an effect with the engine's own Direct3D 9 or 11 program on a device of that API and writes the blob the shader cache would keep (Windows build; run under Wine).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Gx/D3D11/d3d11ShaderProgram.h"
#include "Gx/D3D9/d3d9ShaderProgram.h"
#include "Gx/Backends/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Platform/PlatformWindow.h"

// Reads the effect source, opens a window and a render device for the chosen API, compiles the
// source with that API's shader program and writes the resulting blob to the output file. The
// window must exist before the device, and the device must be published in g_pRenderDevice before
// compiling. From the compile on, failures only set the result, so the teardown at the end still
// runs. Exit codes are 0 for success, 1 for failure and 2 for wrong usage.
int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "d3d9") != 0 && std::strcmp(argv[1], "d3d11") != 0)) {
        std::fprintf(stderr, "usage: mkd3dblob d3d9|d3d11 EFFECT.fx OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string sSource((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that fails to open sets the fail bit without the end-of-file bit and stops here; an
    // empty file passes.
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "mkd3dblob: cannot read %s\n", argv[2]);
        return 1;
    }
    // Both APIs make their shader objects on a live device, which needs a window.
    if (!PLAT::CreateGameWindow("mkd3dblob", 160, 120, false, 0, 0)) {
        std::fprintf(stderr, "mkd3dblob: no window\n");
        return 1;
    }
    std::unique_ptr<GX::RenderDevice> pDevice(GX::CreateRenderDeviceForApi(argv[1]));
    if (!pDevice || !pDevice->Init()) {
        std::fprintf(stderr, "mkd3dblob: no %s device\n", argv[1]);
        return 1;
    }
    // The global only borrows the device; pDevice keeps ownership.
    GX::g_pRenderDevice = pDevice.get();
    // "fx/water.fx" gives "water.fx"; a path without a slash is used whole.
    const char* szName = std::strrchr(argv[2], '/') ? std::strrchr(argv[2], '/') + 1 : argv[2];
    void* pBlob = nullptr;
    int32_t nBytes = 0;
    std::string sReport;
    bool bCompiled;
    // Each program lives only inside its branch, so the report is copied out for the error message
    // below.
    if (std::strcmp(argv[1], "d3d9") == 0) {
        GX::D3D9ShaderProgram program;
        bCompiled = program.CompileEffect(sSource.c_str(), int32_t(sSource.size()), GX::ShaderKey(), &pBlob, &nBytes, szName);
        sReport = program.GetCompileReport();
    } else {
        GX::D3D11ShaderProgram program;
        bCompiled = program.CompileEffect(sSource.c_str(), int32_t(sSource.size()), GX::ShaderKey(), &pBlob, &nBytes, szName);
        sReport = program.GetCompileReport();
    }
    int nResult = 0;
    if (!bCompiled) {
        std::fprintf(stderr, "mkd3dblob: %s does not compile:\n%s\n", argv[2], sReport.c_str());
        nResult = 1;
    } else {
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(pBlob), nBytes);
        if (!out.good()) {
            std::fprintf(stderr, "mkd3dblob: cannot write %s\n", argv[3]);
            nResult = 1;
        }
    }
    // The blob is released with free on every outcome; a pointer still null is harmless here.
    std::free(pBlob);
    // Teardown runs in reverse order of setup: the global is cleared before its device dies, and
    // the device goes before its window.
    GX::g_pRenderDevice = nullptr;
    pDevice.reset();
    PLAT::DestroyGameWindow();
    return nResult;
}
