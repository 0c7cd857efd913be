// Tests of reference counting: the final release order, self-assignment and a release below zero.
#include "Tav/Core/crRefCount.h"

#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace TAV;

namespace {
// Records the steps of its own release in a list that the test owns; the list must outlive the
// object, since the destructor still writes to it.
struct Tracked : RefCounted {
    explicit Tracked(std::vector<std::string>* pEvents) : m_pEvents(pEvents) {}
    ~Tracked() override { m_pEvents->push_back("destroyed"); }
    void OnFinalRelease() override
    {
        // Under the count lock: another thread cannot change any count meanwhile.
        m_pEvents->push_back(OtherThreadBlocked() ? "final under lock" : "final without lock");
    }
    void Destroy() override
    {
        // The entry is written before the base call, because that call deletes the object and
        // m_pEvents with it.
        m_pEvents->push_back(OtherThreadBlocked() ? "destroy under lock" : "destroy after lock");
        RefCounted::Destroy();
    }
    // Tells whether the count lock is held by trying it from a second thread. A try from the
    // calling thread would say nothing if the lock may be taken again by its owner. The join makes
    // the result ready before it is read, and a lock that was obtained is given back at once.
    static bool OtherThreadBlocked()
    {
        bool bLocked = false;
        std::thread([&] {
            bLocked = !g_csRefCount->try_lock();
            if (!bLocked)
                g_csRefCount->unlock();
        }).join();
        return bLocked;
    }
    std::vector<std::string>* m_pEvents;
};

// Counts its live objects, so a test can detect a leak or a double deletion by comparing with the
// number it started from.
struct Plain : RefCounted {
    static inline int s_nAlive = 0;
    Plain() { ++s_nAlive; }
    ~Plain() override { --s_nAlive; }
};

// With a virtual base the counter is reached through the object's own layout, so RefPtr has to
// work on a pointer to the interface alone.
struct IThing : virtual RefCounted {
    virtual int Value() = 0;
};
struct Thing : IThing {
    int Value() override { return 42; }
};
}  // namespace

TEST(crRefCount, FinalReleaseUnderLockThenDestroyAfter)
{
    // The helper thread dereferences this pointer, so it must exist before any release is tested.
    ASSERT_NE(g_csRefCount, nullptr);
    std::vector<std::string> events;
    {
        RefPtr<Tracked> p(new Tracked(&events));
        EXPECT_EQ(p->GetRefCount(), 1);
    }
    std::vector<std::string> expected = {"final under lock", "destroy after lock", "destroyed"};
    EXPECT_EQ(events, expected);
}

TEST(crRefCount, PointerOperations)
{
    // Each case gets an object that the loop already holds once, so a count of 1 afterwards means
    // that the case gave back exactly what it took.
    struct Case {
        const char* szName;
        void (*pfnRun)(Plain* pObject);
        int nCountAfter;
    };
    const Case cases[] = {
        {"self assignment keeps count",
            [](Plain* p) {
                RefPtr<Plain> a(p);
                RefPtr<Plain>& self = a;
                // Assigning a pointer to itself, or the raw object it already holds, must leave
                // the count at 2.
                a = self;
                a = p;
                EXPECT_EQ(p->GetRefCount(), 2);  // a, and the case's own reference
            },
            1},
        {"copy and move",
            [](Plain* p) {
                RefPtr<Plain> a(p);
                RefPtr<Plain> b(a);
                // The move hands over a's reference without adding one and empties a, so the three
                // references are hold, b and c.
                RefPtr<Plain> c(std::move(a));
                EXPECT_FALSE(a);
                EXPECT_EQ(p->GetRefCount(), 3);
            },
            1},
        {"reassign releases old",
            [](Plain* p) {
                RefPtr<Plain> a(p);
                RefPtr<Plain> b(new Plain);
                // The assignment releases p, leaving the loop's reference, and shares the new
                // object between a and b. That object has to be gone when the case ends, which the
                // live count checks.
                a = b;
                EXPECT_EQ(p->GetRefCount(), 1);
                EXPECT_EQ(b->GetRefCount(), 2);
            },
            1},
        {"reset", [](Plain* p) {
             RefPtr<Plain> a(p);
             a.Reset();
             EXPECT_EQ(a.Get(), nullptr);
         },
            1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        int nAlive = Plain::s_nAlive;
        {
            RefPtr<Plain> hold(new Plain);
            c.pfnRun(hold.Get());
            EXPECT_EQ(hold->GetRefCount(), c.nCountAfter);
        }
        EXPECT_EQ(Plain::s_nAlive, nAlive);
    }
}

TEST(crRefCount, VirtualBaseInterface)
{
    RefPtr<IThing> p(new Thing);
    EXPECT_EQ(p->Value(), 42);
    RefPtr<IThing> q = p;
    EXPECT_EQ(q->GetRefCount(), 2);
    // Gives up q's reference through the virtual base, so the count falls from 2 to the one held
    // by p.
    q.ReleaseVirtual();
    EXPECT_EQ(p->GetRefCount(), 1);
}

TEST(crRefCount, ReleaseBelowZeroIsLoggedNotDestroyedTwice)
{
    int nAlive = Plain::s_nAlive;
    Plain* p = new Plain;
    // Starts from 0, so this single reference is the last one and its release destroys the object.
    // After that p dangles, and only the static counter is read.
    p->AddRef();
    TEST::CaptureStderr();
    p->Release();  // destroys
    EXPECT_EQ(Plain::s_nAlive, nAlive);
    // This object lives on the stack and was never referenced. The extra release must be logged
    // and leave the count at 0; a deletion here would free memory that did not come from new.
    Plain stack;
    stack.Release();  // count 0: an extra release
    std::string sErr = TEST::GetCapturedStderr();
    EXPECT_NE(sErr.find("reference count is 0"), std::string::npos) << sErr;
    EXPECT_EQ(stack.GetRefCount(), 0);
}

// Eight threads each take and drop 2000 references. The outer pointer holds one throughout, so no
// thread can bring the count to 0, and a lost update would leave it different from 1.
TEST(crRefCount, ConcurrentCountsBalance)
{
    int nAlive = Plain::s_nAlive;
    {
        RefPtr<Plain> shared(new Plain);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&shared] {
                for (int i = 0; i < 2000; ++i) {
                    RefPtr<Plain> local(shared);
                }
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(shared->GetRefCount(), 1);
    }
    EXPECT_EQ(Plain::s_nAlive, nAlive);
}
