// Captures what the code under test writes to standard output or standard error, C and C++ streams alike.
#pragma once
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace TEST {

// Redirects one standard stream (1 or 2) into a temporary file from construction until Text()
// or destruction; Text() ends the capture and returns what was written. Not nestable on the
// same stream.
class CapturedOutput {
public:
    explicit CapturedOutput(int fd) : m_fd(fd)
    {
        fflush(fd == 1 ? stdout : stderr);
        m_pFile = tmpfile();
        m_fdSaved = dup(fd);
        if (!m_pFile || m_fdSaved < 0 || dup2(fileno(m_pFile), fd) < 0)
            throw std::runtime_error("cannot capture a standard stream");
    }
    ~CapturedOutput()
    {
        Stop();
        if (m_pFile)
            fclose(m_pFile);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string Text()
    {
        Stop();
        std::string s;
        rewind(m_pFile);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), m_pFile)) > 0)
            s.append(buf, n);
        return s;
    }

private:
    void Stop()
    {
        if (m_fdSaved < 0)
            return;
        fflush(m_fd == 1 ? stdout : stderr);
        dup2(m_fdSaved, m_fd);
        close(m_fdSaved);
        m_fdSaved = -1;
    }

    int m_fd;
    int m_fdSaved = -1;
    FILE* m_pFile = nullptr;
};

// The shape GoogleTest's own capture has: start, then take the text once.
inline CapturedOutput*& PendingCapture(int fd)
{
    static CapturedOutput* s_p[3] = {};
    return s_p[fd];
}
inline void CaptureStream(int fd)
{
    delete PendingCapture(fd);
    PendingCapture(fd) = new CapturedOutput(fd);
}
inline std::string GetCapturedStream(int fd)
{
    CapturedOutput* p = PendingCapture(fd);
    PendingCapture(fd) = nullptr;
    std::string s = p ? p->Text() : std::string();
    delete p;
    return s;
}
inline void CaptureStderr() { CaptureStream(2); }
inline std::string GetCapturedStderr() { return GetCapturedStream(2); }
inline void CaptureStdout() { CaptureStream(1); }
inline std::string GetCapturedStdout() { return GetCapturedStream(1); }

}  // namespace TEST
