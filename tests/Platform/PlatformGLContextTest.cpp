// Tests of the OpenGL context layer under Xvfb: a core context on the game window, entry points by name, the drawable size, and deleting it.
#include <gtest/gtest.h>

#include <string>

#include "Platform/PlatformGLContext.h"
#include "support/GLDriverPin.h"
#include "support/XvfbDisplay.h"

// SDL reaches the session bus (screen-saver inhibition), whose library keeps one buffer to exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

TEST(PlatformGLContext, MakesACurrentContextOnTheWindowAndDeletesIt)
{
    std::string sErr;
    EXPECT_EQ(PLAT::CreateGLContext(nullptr, &sErr), nullptr);
    EXPECT_FALSE(sErr.empty());

    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    ASSERT_TRUE(PLAT::CreateGameWindow("context", 200, 120, false, 64, 64, &sErr)) << sErr;
    PLAT::NativeWindow* pWindow = PLAT::GetNativeWindow();
    EXPECT_TRUE(PLAT::IsGLWindow(pWindow));
    PLAT::GLContext* pContext = PLAT::CreateGLContext(pWindow, &sErr);
    ASSERT_NE(pContext, nullptr) << sErr;
    EXPECT_EQ(PLAT::GetCurrentGLContext(), pContext);
    TEST::PinGLDriver();
    using GetStringFn = const unsigned char* (*)(unsigned int);
    const auto pfnGetString = reinterpret_cast<GetStringFn>(PLAT::GetGLProcAddress("glGetString"));
    ASSERT_NE(pfnGetString, nullptr);
    const std::string sVersion = reinterpret_cast<const char*>(pfnGetString(0x1F02));  // GL_VERSION
    EXPECT_NE(sVersion.find("Core Profile"), std::string::npos) << sVersion;
    int32_t w = 0, h = 0, cw = 0, ch = 0;
    PLAT::GetGLDrawableSize(pWindow, w, h);
    PLAT::GetClientSize(cw, ch);
    EXPECT_EQ(w, cw);
    EXPECT_EQ(h, ch);
    PLAT::SwapGLWindow(pWindow);
    PLAT::DeleteGLContext(pContext);
    EXPECT_EQ(PLAT::GetCurrentGLContext(), nullptr);
    PLAT::DeleteGLContext(nullptr);
    PLAT::DoneVideo();
}

}  // namespace
