// The map editor in the running game: with "-editor-sample" the game enters the editor on the sample map, strokes of real pointer input (XTest on the test's own Xvfb) go through the height, type and passability brushes and are undone, and the maps the game saves or hashes equal those from before the strokes; then a pointer rectangle selects the sample's house and trees, a drag moves them and the move is undone; then the move gizmo's X arrow drags them along x and that is undone; then a prefab of the map is copied, turned a quarter round, pasted, hashed and undone; then a click places a house, a drag scatters trees, a drag over the same path deletes them and the three are undone, the map's object count back where it started.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "support/EngineScene.h"
#include "support/TempFolder.h"
#include "support/WholeFile.h"
#include "support/XvfbDisplay.h"

// The X11 calls that find the game's window, declared here as XvfbDisplay.h does, so that Xlib's
// macros stay out of the other test files built in this file's batch.
extern "C" {
unsigned long XDefaultRootWindow(_XDisplay* pDisplay);
int XQueryTree(_XDisplay* pDisplay, unsigned long uWindow, unsigned long* pRoot, unsigned long* pParent,
               unsigned long** ppChildren, unsigned int* pCount);
int XGetGeometry(_XDisplay* pDisplay, unsigned long uDrawable, unsigned long* pRoot, int* pX, int* pY,
                 unsigned int* pWidth, unsigned int* pHeight, unsigned int* pBorder, unsigned int* pDepth);
int XFree(void* p);
}

namespace {

// The middle of the largest top-level window on the test's display (the game's: the server runs
// no window manager and no other client), in screen coordinates; false when there is none.
bool GameWindowMiddle(int& x, int& y)
{
    _XDisplay* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return false;
    unsigned long uRoot = 0, uParent = 0;
    unsigned long* pChildren = nullptr;
    unsigned int uCount = 0;
    uint64_t uBest = 0;
    if (XQueryTree(pDisplay, XDefaultRootWindow(pDisplay), &uRoot, &uParent, &pChildren, &uCount)) {
        for (unsigned int i = 0; i < uCount; ++i) {
            int wx = 0, wy = 0;
            unsigned int w = 0, h = 0, uBorder = 0, uDepth = 0;
            if (XGetGeometry(pDisplay, pChildren[i], &uRoot, &wx, &wy, &w, &h, &uBorder, &uDepth) &&
                uint64_t(w) * h > uBest) {
                uBest = uint64_t(w) * h;
                x = wx + int(uBorder) + int(w / 2);
                y = wy + int(uBorder) + int(h / 2);
            }
        }
        if (pChildren)
            XFree(pChildren);
    }
    XCloseDisplay(pDisplay);
    return uBest > 0;
}

const std::string kEditorSampleRoot =
    std::filesystem::path(std::string(ENGINE_TEST_DATA_DIR) + "/../../data/game").lexically_normal().string();

// The number after szPrefix on the output's line that starts with it; -1 when there is none.
int NumberAfter(const std::string& sOut, const char* szPrefix)
{
    const size_t uAt = sOut.find(szPrefix);
    if (uAt == std::string::npos)
        return -1;
    int n = -1;
    return std::sscanf(sOut.c_str() + uAt + std::strlen(szPrefix), "%d", &n) == 1 ? n : -1;
}

// The numbers after szPrefix on the output's line that starts with it; false unless all n are there.
bool NumbersAfter(const std::string& sOut, const char* szPrefix, int* pOut, int n)
{
    const size_t uAt = sOut.find(szPrefix);
    if (uAt == std::string::npos)
        return false;
    const char* p = sOut.c_str() + uAt + std::strlen(szPrefix);
    for (int i = 0; i < n; ++i) {
        int nUsed = 0;
        if (std::sscanf(p, "%d%n", &pOut[i], &nUsed) != 1)
            return false;
        p += nUsed;
    }
    return true;
}

TEST(GameEditor, AStrokeOfRealPointerInputIsUndoneAndTheHeightsSavedAsTheyWere)
{
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    TEST::TempFolder dir;
    const std::string sOut = dir.Root() + "out.txt";
    // Line-buffered output, so that "editor ready" shows while the game runs.
    const std::string sCommand = "cd '" + kEditorSampleRoot + "' && " +
                                 TEST::GameCommandIn(dir, std::string("stdbuf -oL '") + ENGINE_BIN_DIR +
                                                              "/game' -editor-sample >'" + sOut + "' 2>&1");
    const char* argv[] = {"/bin/sh", "-c", sCommand.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(240);
    int nStatus = 0;
    bool bExited = false;
    // Each brush's stroke follows the line that tells it is ready.
    const char* const aszReady[] = {"editor ready", "editor type ready", "editor pass ready"};
    size_t uDragged = 0;
    bool bRectangleDragged = false, bMoveDragged = false, bGizmoDragged = false;
    struct ObjectBrushStep {
        const char* szReady;
        bool bClick;
        bool bDone;
    } aObjectSteps[] = {{"editor place ready: press ", true, false},
                        {"editor scatter ready: drag ", false, false},
                        {"editor delete ready: drag ", false, false}};
    while (Clock::now() < deadline) {
        if (waitpid(pid, &nStatus, WNOHANG) == pid) {
            bExited = true;
            break;
        }
        if (uDragged < std::size(aszReady) && TEST::ReadWholeFile(sOut).find(aszReady[uDragged]) != std::string::npos) {
            // The script prints the line once frames were drawn with the brush: press in the middle
            // of the window, over the point the script measures, a 20-step drag to the right and
            // release.
            int x = 0, y = 0;
            EXPECT_TRUE(GameWindowMiddle(x, y)) << aszReady[uDragged];
            EXPECT_TRUE(display.DragPointer(x, y, x + 200, y, 20, 40)) << aszReady[uDragged];
            ++uDragged;
        }
        // The selection brush: the rectangle between the two points the script printed (pixels from
        // the window's middle), then a press on the house held past the move delay and a drag.
        int aRect[4] = {}, aPress[2] = {};
        if (!bRectangleDragged && NumbersAfter(TEST::ReadWholeFile(sOut), "editor select ready: rectangle ", aRect, 4)) {
            int x = 0, y = 0;
            EXPECT_TRUE(GameWindowMiddle(x, y));
            EXPECT_TRUE(display.DragPointer(x + aRect[0], y + aRect[1], x + aRect[2], y + aRect[3], 20, 40));
            bRectangleDragged = true;
        }
        if (!bMoveDragged && NumbersAfter(TEST::ReadWholeFile(sOut), "editor move ready: press ", aPress, 2)) {
            int x = 0, y = 0;
            EXPECT_TRUE(GameWindowMiddle(x, y));
            EXPECT_TRUE(display.DragPointer(x + aPress[0], y + aPress[1], x + aPress[0] + 150, y + aPress[1], 10, 250));
            bMoveDragged = true;
        }
        // The move gizmo: a press on its X arrow where the script printed it, held a moment (the
        // gizmo reads the pointer when the press arrives) and dragged to the right.
        int aGizmo[2] = {};
        if (!bGizmoDragged && NumbersAfter(TEST::ReadWholeFile(sOut), "editor gizmo ready: press ", aGizmo, 2)) {
            int x = 0, y = 0;
            EXPECT_TRUE(GameWindowMiddle(x, y));
            EXPECT_TRUE(display.DragPointer(x + aGizmo[0], y + aGizmo[1], x + aGizmo[0] + 150, y + aGizmo[1], 10, 250));
            bGizmoDragged = true;
        }
        // The object brushes: a click where the script printed it (a drag that stays in place),
        // then the scatter drag and the deletion drag between the two points it printed.
        for (ObjectBrushStep& step : aObjectSteps) {
            int a[4] = {};
            if (step.bDone || !NumbersAfter(TEST::ReadWholeFile(sOut), step.szReady, a, step.bClick ? 2 : 4))
                continue;
            int x = 0, y = 0;
            EXPECT_TRUE(GameWindowMiddle(x, y)) << step.szReady;
            const int x1 = step.bClick ? a[0] : a[2], y1 = step.bClick ? a[1] : a[3];
            EXPECT_TRUE(display.DragPointer(x + a[0], y + a[1], x + x1, y + y1, step.bClick ? 1 : 20, 150)) << step.szReady;
            step.bDone = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!bExited) {
        kill(pid, SIGKILL);
        waitpid(pid, &nStatus, 0);
    }
    const std::string sText = TEST::ReadWholeFile(sOut);
    ASSERT_TRUE(bExited) << sText;
    EXPECT_EQ(uDragged, std::size(aszReady)) << sText;
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << sText;

    const int nReady = NumberAfter(sText, "editor ready: height ");
    EXPECT_GT(nReady, 0) << sText;
    // The drag starts over the point the script measures: the stroke raised it.
    EXPECT_GT(NumberAfter(sText, "editor stroke: height "), nReady) << sText;
    EXPECT_EQ(NumberAfter(sText, "editor undo: height "), nReady) << sText;
    const std::string sUser = dir.Root() + "data/Palmora 5/";
    const std::string sSaved = TEST::ReadWholeFile(sUser + "edited_height.bin");
    // The size the script prints: the sample map's 129 x 129 heights of two bytes.
    EXPECT_EQ(NumberAfter(sText, "editor saved: AppData/edited_height.bin "), 129 * 129 * 2) << sText;
    EXPECT_FALSE(sSaved.empty());
    EXPECT_EQ(sSaved, TEST::ReadWholeFile(sUser + "original_height.bin"));
    // The type and passability strokes' undo leaves the type and forced-passability maps as before.
    const int nTypeReady = NumberAfter(sText, "editor type ready: maps ");
    EXPECT_NE(sText.find("editor type ready: maps "), std::string::npos) << sText;
    // Each stroke changed the maps it paints (the hash is printed by the script: any integer).
    EXPECT_NE(sText.find("editor type stroke: maps "), std::string::npos) << sText;
    EXPECT_NE(NumberAfter(sText, "editor type stroke: maps "), nTypeReady) << sText;
    EXPECT_EQ(NumberAfter(sText, "editor type undo: maps "), nTypeReady) << sText;
    const int nPassReady = NumberAfter(sText, "editor pass ready: maps ");
    EXPECT_EQ(nPassReady, nTypeReady) << sText;
    EXPECT_NE(sText.find("editor pass stroke: maps "), std::string::npos) << sText;
    EXPECT_NE(NumberAfter(sText, "editor pass stroke: maps "), nPassReady) << sText;
    EXPECT_EQ(NumberAfter(sText, "editor pass undo: maps "), nPassReady) << sText;
    // The rectangle selected the house and both trees; the drag moved all three, telling the
    // scripts through "EditorCallbackMove", and left them selected; the undo put the house back.
    EXPECT_TRUE(bRectangleDragged && bMoveDragged) << sText;
    EXPECT_EQ(NumberAfter(sText, "editor select stroke: selected "), 3) << sText;
    const size_t uCallbacks = sText.find("editor move stroke: callbacks ");
    ASSERT_NE(uCallbacks, std::string::npos) << sText;
    EXPECT_NE(sText.substr(uCallbacks, sText.find('\n', uCallbacks) - uCallbacks).find(" EditorCallbackMove"), std::string::npos)
        << sText;
    EXPECT_EQ(NumberAfter(sText, "editor move stroke: selected "), 3) << sText;
    int aMove[4] = {};
    ASSERT_TRUE(NumbersAfter(sText, "editor move stroke: house from ", aMove, 2)) << sText;
    const size_t uTo = sText.find(" to ", sText.find("editor move stroke: house from "));
    ASSERT_NE(uTo, std::string::npos) << sText;
    ASSERT_EQ(std::sscanf(sText.c_str() + uTo, " to %d %d", &aMove[2], &aMove[3]), 2) << sText;
    // The drag runs across the view, which looks along the y axis: the house moved along x.
    EXPECT_NE(aMove[2], aMove[0]) << sText;
    int aBack[2] = {};
    ASSERT_TRUE(NumbersAfter(sText, "editor move undo: house at ", aBack, 2)) << sText;
    EXPECT_EQ(aBack[0], aMove[0]) << sText;
    EXPECT_EQ(aBack[1], aMove[1]) << sText;
    // The gizmo's X arrow dragged across the view moved all three objects by the same distance along
    // x, told the scripts, and its undo put them back.
    EXPECT_TRUE(bGizmoDragged) << sText;
    const size_t uGizmoReady = sText.find("editor gizmo ready: press ");
    ASSERT_NE(uGizmoReady, std::string::npos) << sText;
    int aStart[3] = {}, aMoved[3] = {};
    ASSERT_EQ(std::sscanf(sText.c_str() + uGizmoReady, "editor gizmo ready: press %*d %*d, x %d %d %d", &aStart[0],
                          &aStart[1], &aStart[2]),
              3)
        << sText;
    ASSERT_TRUE(NumbersAfter(sText, "editor gizmo stroke: x ", aMoved, 3)) << sText;
    EXPECT_NE(aMoved[1], aStart[1]) << sText;
    EXPECT_EQ(aMoved[0] - aStart[0], aMoved[1] - aStart[1]) << sText;
    EXPECT_EQ(aMoved[2] - aStart[2], aMoved[1] - aStart[1]) << sText;
    EXPECT_NE(sText.find("callbacks EditorCallbackMove"), std::string::npos) << sText;
    EXPECT_NE(sText.find("editor gizmo undo: x " + std::to_string(aStart[0]) + " " + std::to_string(aStart[1]) + " " +
                         std::to_string(aStart[2]) + ", as before"),
              std::string::npos)
        << sText;
    // A prefab of the map turned a quarter round and pasted beside it: the pasted heights are the
    // copied ones in the turned order, and the undo left every height as before.
    const size_t uPaste = sText.find("editor prefab paste: hash ");
    ASSERT_NE(uPaste, std::string::npos) << sText;
    int nHash = 0, nExpected = -1, nBefore = 0;
    ASSERT_EQ(std::sscanf(sText.c_str() + uPaste, "editor prefab paste: hash %d expected %d before %d", &nHash,
                          &nExpected, &nBefore),
              3)
        << sText;
    EXPECT_EQ(nHash, nExpected) << sText;
    EXPECT_NE(nHash, nBefore) << sText;
    EXPECT_NE(sText.find("editor prefab undo: heights as before"), std::string::npos) << sText;
    // The click placed one house; the drag scattered trees; the deletion along the same drag took
    // every tree it had placed; the three undone, the map holds as many objects as at the start.
    for (const ObjectBrushStep& step : aObjectSteps)
        EXPECT_TRUE(step.bDone) << step.szReady << sText;
    const int nObjects = NumberAfter(sText, "editor objects start: ");
    EXPECT_GT(nObjects, 0) << sText;
    int aPlaced[2] = {}, aScattered[2] = {};
    ASSERT_TRUE(NumbersAfter(sText, "editor place stroke: objects ", aPlaced, 1)) << sText;
    EXPECT_EQ(aPlaced[0], nObjects + 1) << sText;
    EXPECT_NE(sText.find("editor place stroke: objects " + std::to_string(nObjects + 1) + ", placed 1"), std::string::npos)
        << sText;
    const size_t uScatter = sText.find("editor scatter stroke: objects ");
    ASSERT_NE(uScatter, std::string::npos) << sText;
    ASSERT_EQ(std::sscanf(sText.c_str() + uScatter, "editor scatter stroke: objects %d, placed %d", &aScattered[0],
                          &aScattered[1]),
              2)
        << sText;
    EXPECT_GT(aScattered[1], 0) << sText;
    EXPECT_GT(aScattered[0], aPlaced[0]) << sText;
    const int nAfterDelete = NumberAfter(sText, "editor delete stroke: objects ");
    EXPECT_LE(nAfterDelete, aScattered[0] - aScattered[1]) << sText;
    EXPECT_NE(sText.find("editor objects undo: objects " + std::to_string(nObjects) + ", as before"), std::string::npos)
        << sText;
    EXPECT_EQ(sText.find("LUA ERROR"), std::string::npos) << sText;
}

}  // namespace
