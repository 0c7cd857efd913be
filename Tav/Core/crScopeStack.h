// Each thread's stack of scope names, which names threads and places crash reports and log lines.
#pragma once
#include <atomic>
#include <cstdint>

namespace TAV {

// One per thread, made on the thread's first scope and never freed. Written only by its own
// thread; other threads read it only while a crash report or a log annotation is written.
class ScopeStack
{
public:
    static constexpr int kMaxDepth = 128;

    // The calling thread's stack, created and linked at the head of the list on first use.
    static ScopeStack* Get();
    // Stores the name (kept as a pointer: literals, or text owned by the scope object that
    // pushed it) and returns the depth before the push; -1 with kMaxDepth names in use. The
    // first name of a thread also names the thread for debuggers.
    int Push(const char* szName);
    // Restores a depth that Push returned; -1 is ignored.
    void Pop(int nDepth);
    // The first name of the stack of thread uThreadId (0: the calling thread); "" without one.
    static const char* GetThreadName(uint32_t uThreadId = 0);
    // This stack's names joined by " :: " into szOut (uSize bytes with the terminator); a name
    // that does not fit together with 5 more bytes ends the text.
    void Format(char* szOut, uint32_t uSize) const;
    // Every thread's stack text, oldest thread first, one a line, in at most uSize bytes.
    static void FormatAll(char* szOut, uint32_t uSize);

    int GetDepth() const { return m_nDepth.load(std::memory_order_relaxed); }
    uint32_t GetThreadId() const { return m_uThreadId; }
    const char* GetName(int nIndex) const { return nIndex >= 0 && nIndex < GetDepth() ? m_names[nIndex] : nullptr; }
    // The stack of thread uThreadId, or null when that thread never pushed a scope.
    static ScopeStack* Find(uint32_t uThreadId);

private:
    const char* m_names[kMaxDepth] = {};
    std::atomic<int> m_nDepth{0};
    ScopeStack* m_pNext = nullptr;
    uint32_t m_uThreadId = 0;
};

// Pushes a name for the object's lifetime.
class Scope
{
public:
    explicit Scope(const char* szName) : m_nDepth(ScopeStack::Get()->Push(szName)) {}
    ~Scope() { ScopeStack::Get()->Pop(m_nDepth); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    int m_nDepth;
};

// Pushes a printf-formatted name (up to 511 characters) held in the object itself.
class FormattedScope
{
public:
    explicit FormattedScope(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    ~FormattedScope() { ScopeStack::Get()->Pop(m_nDepth); }
    FormattedScope(const FormattedScope&) = delete;
    FormattedScope& operator=(const FormattedScope&) = delete;

private:
    char m_szName[512];
    int m_nDepth;
};

}  // namespace TAV
