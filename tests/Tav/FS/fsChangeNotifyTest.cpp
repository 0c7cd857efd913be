// Tests of the change-notification service over a temporary folder served as the global file system.
#include "Tav/FS/fsChangeNotify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempFolder.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"

using namespace TAV;

namespace {

// Makes real file changes in a temporary folder and checks which of them the notification service
// delivers, and when. The fixture serves the folder as the global file system, starts the service
// on it and registers a Recorder. Tests change files and then call Poll, with
// g_nFSChangeNotifyTimeMs deciding whether that poll holds changes back or hands them over. The
// Recorder keeps each Notify call apart, so a test can count deliveries as well as compare their
// contents.
struct Recorder : IChangeNotificationsMonitor {
    std::vector<std::vector<FileChange>> calls;
    void Notify(const std::vector<FileChange>& changes) override { calls.push_back(changes); }
    // Flattens all calls into strings of kind and path, such as "1 watched/old.txt". The kinds
    // seen in these tests are 0 for created, 1 for modified and 2 for deleted.
    std::vector<std::string> All() const
    {
        std::vector<std::string> out;
        for (const auto& call : calls)
            for (const FileChange& c : call)
                out.push_back(std::to_string(c.m_nKind) + " " + c.m_path);
        return out;
    }
};

class fsChangeNotify : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These files exist before the service starts, so a later write to one counts as a
        // modification, not a creation.
        m_dir.WriteFile("watched/old.txt", "old");
        m_dir.WriteFile("watched/sub/deep.txt", "deep");
        m_dir.WriteFile("other/x.txt", "x");
        RefPtr<IFileSystem> fs;
        CreateWinFS(m_dir.Root().c_str(), fs);
        FS::SetGlobalFS(fs);
        // Collect and Settle overwrite this global, so TearDown has to put the old value back for
        // other tests.
        m_nSavedTime = g_nFSChangeNotifyTimeMs;
        // One name comes without a trailing slash and one with it, and the second folder does not
        // exist, which must not stop the service from starting.
        m_p = CChangeNotifications::Create({"watched", "missing/"});
        m_p->AddMonitor(&m_rec);
    }
    void TearDown() override
    {
        // The service goes first, while the file system it works on is still installed.
        m_p->Destroy();
        g_nFSChangeNotifyTimeMs = m_nSavedTime;
        FS::SetGlobalFS(nullptr);
    }
    std::string Full(const char* sz) const { return m_dir.Root() + sz; }
    // Collects without settling, then settles once.
    void Collect() { g_nFSChangeNotifyTimeMs = 1 << 30, m_p->Poll(); }
    // With a window of -1 ms even a change found in this very poll counts as settled, so one Poll
    // both collects and delivers. Collect's window of 1 << 30 ms, about 12 days, never closes
    // during a test.
    void Settle() { g_nFSChangeNotifyTimeMs = -1, m_p->Poll(); }

    TEST::TempFolder m_dir;
    Recorder m_rec;
    CChangeNotifications* m_p = nullptr;
    int32_t m_nSavedTime = 0;
};

}  // namespace

TEST_F(fsChangeNotify, SettledChangesByKind)
{
    struct Case {
        const char* szName;
        void (*pAct)(const std::string& root);
        std::vector<std::string> expected;
    };
    // The cases share one folder and depend on their order: "deleted" removes the file that
    // "renamed" produced, and the check after the loop writes into the folders made by "new
    // sub-folder".
    const Case cases[] = {
        {"written several times",
            [](const std::string& r) {
                // Each pass opens, appends and closes the file, yet the three writes must merge
                // into one change.
                for (int i = 0; i < 3; ++i)
                    std::ofstream(r + "watched/old.txt", std::ios::app) << i;
            },
            {"1 watched/old.txt"}},
        {"created", [](const std::string& r) { std::ofstream(r + "watched/new.txt") << "n"; }, {"0 watched/new.txt"}},
        {"renamed",
            [](const std::string& r) { std::filesystem::rename(r + "watched/old.txt", r + "watched/moved.txt"); }, {}},
        {"deleted", [](const std::string& r) { std::filesystem::remove(r + "watched/moved.txt"); }, {"2 watched/moved.txt"}},
        {"sub-folder", [](const std::string& r) { std::ofstream(r + "watched/sub/deep.txt") << "d2"; },
            {"1 watched/sub\\deep.txt"}},
        {"new sub-folder",
            [](const std::string& r) {
                std::filesystem::create_directory(r + "watched/fresh");
                // The inner folder may appear before the outer one is being watched, so the
                // service has to look inside a new folder itself. The folders alone are not
                // reported.
                std::filesystem::create_directory(r + "watched/fresh/inner");
            },
            {}},
        {"outside the tree", [](const std::string& r) { std::ofstream(r + "other/x.txt") << "y"; }, {}},
        {"created then deleted",
            [](const std::string& r) {
                // A file that comes and goes within one window leaves nothing to report.
                std::ofstream(r + "watched/gone.txt") << "g";
                std::filesystem::remove(r + "watched/gone.txt");
            },
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_rec.calls.clear();
        c.pAct(m_dir.Root());
        Collect();
        EXPECT_TRUE(m_rec.calls.empty()) << "delivered before the window closed";
        Settle();
        EXPECT_EQ(m_rec.All(), c.expected);
        // Changes that settle in the same poll arrive in one Notify call, and a poll with nothing
        // to say makes none.
        EXPECT_LE(m_rec.calls.size(), 1u);
    }
    // A folder created after the start is watched from then on.
    m_rec.calls.clear();
    // The temporary stream closes the file at the end of this statement, so it is no longer open
    // when Settle polls. The path is reported with backslashes below the watched folder.
    std::ofstream(Full("watched/fresh/inner/f.txt")) << "f";
    Settle();
    EXPECT_EQ(m_rec.All(), std::vector<std::string>{"0 watched/fresh\\inner\\f.txt"});
}

// Refuses every open and remembers what was asked for.
class RefusingFS : public CWinFS {
public:
    // Everything but Open is inherited from CWinFS and works on the real folder.
    explicit RefusingFS(const char* szRoot) : CWinFS(szRoot) {}
    const char* Open(RefPtr<IBlock>&, const char* szPath, uint32_t) override
    {
        m_opened.push_back(szPath);
        return g_szErrAccessDenied;
    }
    std::vector<std::string> m_opened;
};

TEST_F(fsChangeNotify, DeletedFilesAreReportedWithoutOpeningThem)
{
    RefPtr<RefusingFS> fs = new RefusingFS(m_dir.Root().c_str());
    // The service was created under the previous file system; the opens recorded below show that
    // it uses whichever one is global at the time of the poll.
    FS::SetGlobalFS(fs);
    // The deletion has to come last, since both cases act on the same file.
    const struct {
        const char* szName;
        void (*pAct)(const std::string& root);
        std::vector<std::string> reported;
        std::vector<std::string> opened;
    } cases[] = {
        // A file that cannot be opened is dropped: proof that the service does try it.
        {"modified", [](const std::string& r) { std::ofstream(r + "watched/old.txt") << "m"; }, {}, {"watched/old.txt"}},
        {"deleted", [](const std::string& r) { std::filesystem::remove(r + "watched/old.txt"); }, {"2 watched/old.txt"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        m_rec.calls.clear();
        fs->m_opened.clear();
        c.pAct(m_dir.Root());
        Settle();
        EXPECT_EQ(m_rec.All(), c.reported);
        EXPECT_EQ(fs->m_opened, c.opened);
    }
}

TEST_F(fsChangeNotify, FileStillOpenForWritingIsHeldBack)
{
    {
        std::ofstream out(Full("watched/log.txt"));
        // The flush puts the bytes into the file without closing it, so there is a change to find
        // while the writer still has it open.
        out << "first" << std::flush;
        Settle();
        EXPECT_TRUE(m_rec.calls.empty());
        out << "second" << std::flush;
        Settle();
        EXPECT_TRUE(m_rec.calls.empty());
    }
    // The scope above has closed the stream, which releases the change. The creation and both
    // writes come out as a single created entry.
    Settle();
    EXPECT_EQ(m_rec.All(), std::vector<std::string>{"0 watched/log.txt"});
    m_rec.calls.clear();
    // A delivered change is forgotten, so another poll stays silent.
    Settle();
    EXPECT_TRUE(m_rec.calls.empty());
}

TEST_F(fsChangeNotify, MonitorsAndInstance)
{
    // The two watches are for "watched" and "watched/sub"; the missing folder adds none.
    EXPECT_EQ(m_p->GetWatchCount(), 2u);
    Recorder second;
    // Adding a monitor again returns its existing index 0. A second registration would double the
    // entries of m_rec and break the comparison with the other recorder below.
    EXPECT_EQ(m_p->AddMonitor(&m_rec), 0);
    EXPECT_EQ(m_p->AddMonitor(&second), 1);
    std::ofstream(Full("watched/a.txt")) << "a";
    Settle();
    EXPECT_EQ(m_rec.All(), second.All());
    EXPECT_EQ(second.All().size(), 1u);

    EXPECT_EQ(g_pChangeNotifications, nullptr);
    // The fixture holds its service only in m_p, so the global pointer is null. Without a global
    // service adding a monitor gives -1, and polling and destroying do nothing.
    EXPECT_EQ(AddChangeNotificationsMonitor(&m_rec), -1);
    PollChangeNotifications();
    DestroyChangeNotifications();
}

TEST(fsChangeNotifyNoMonitor, SettledChangesAreDiscarded)
{
    TEST::TempFolder dir;
    dir.WriteFile("w/a.txt", "a");
    RefPtr<IFileSystem> fs;
    CreateWinFS(dir.Root().c_str(), fs);
    FS::SetGlobalFS(fs);
    int32_t nSaved = g_nFSChangeNotifyTimeMs;
    g_nFSChangeNotifyTimeMs = -1;
    // Stored in the global because the free functions used below act on that instance.
    g_pChangeNotifications = CChangeNotifications::Create({"w/"});
    std::ofstream(dir.Root() + "w/a.txt") << "b";
    // The change settles here with nobody registered, so it is dropped rather than kept for the
    // monitor that is added next.
    PollChangeNotifications();
    Recorder rec;
    EXPECT_EQ(AddChangeNotificationsMonitor(&rec), 0);
    PollChangeNotifications();
    EXPECT_TRUE(rec.calls.empty());
    // Also sets the global pointer back to null, which MonitorsAndInstance relies on.
    DestroyChangeNotifications();
    EXPECT_EQ(g_pChangeNotifications, nullptr);
    g_nFSChangeNotifyTimeMs = nSaved;
    FS::SetGlobalFS(nullptr);
}
