// A tiny HTTP/1.1 server on 127.0.0.1 for the request tests: records each request and answers by path.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// Paths: "/ok" → 200 "hello"; "/missing" → 404 "not here"; "/big" → 200 with 100000 'x';
// "/redirect" → 302 "moved"; "/teapot" → 418; "/slow" → 200 headers, then one byte every 20 ms
// until the client goes away or the server stops; "/silent" → nothing at all until then.
class LoopbackHttpServer {
public:
    // headers holds the request line and the header lines, each with its line end but without the
    // closing blank line; path keeps its query.
    struct Request {
        std::string method, path, headers, body;
    };

    LoopbackHttpServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the system picks a free one and getsockname reads it back for Url.
        // listen comes before the thread starts, so a client can connect as soon as the
        // constructor returns.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 8);
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopbackHttpServer()
    {
        // The flag goes first so that the "/slow" and "/silent" loops end, then shutdown wakes an
        // accept that is still blocked. The join must come before the members go, since the thread
        // uses them.
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    std::string Url(const char* szPath) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + szPath;
    }
    // Returns a copy taken under the lock. Serve stores a request before answering it, so a client
    // that has its answer finds its own request here.
    Request Last()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_last;
    }
    // A port on which nothing listens (bound once, then released).
    static int ClosedPort()
    {
        // The socket is bound but never listens; the port must be read before close.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        close(fd);
        return ntohs(a.sin_port);
    }

private:
    // Serves one connection at a time: while "/slow" or "/silent" holds the thread, later clients
    // wait in the listen queue.
    void Run()
    {
        while (!m_stop) {
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            Serve(c);
            close(c);
        }
    }
    void Serve(int c)
    {
        std::string in;
        char buf[4096];
        size_t uEnd;
        // The headers may arrive in several pieces, so reading goes on until the blank line. A
        // client that leaves earlier is not recorded.
        while ((uEnd = in.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            in.append(buf, n);
        }
        Request r;
        r.headers = in.substr(0, uEnd + 2);
        r.method = in.substr(0, in.find(' '));
        size_t p = in.find(' ') + 1;
        // For "GET /ok?a=1 HTTP/1.1" p is 4 and the next space is at 11, which gives the 7
        // characters "/ok?a=1".
        r.path = in.substr(p, in.find(' ', p) - p);
        size_t uLen = 0;
        for (const char* szKey : {"Content-Length: ", "content-length: "})
            if (size_t k = r.headers.find(szKey); k != std::string::npos)
                uLen = std::stoul(r.headers.substr(k + strlen(szKey)));
        r.body = in.substr(uEnd + 4);
        // Part of the body may have come with the headers. The rest is read by count, because the
        // client keeps the connection open for its answer.
        while (r.body.size() < uLen) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            r.body.append(buf, n);
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_last = r;
        }
        // Only the choice of answer ignores the query: "/ok?a=1" is answered as "/ok".
        std::string path = r.path.substr(0, r.path.find('?'));
        if (path == "/silent") {
            while (!m_stop) {
                pollfd p{c, POLLIN, 0};
                // The 20 ms limit lets the loop notice m_stop; a recv of 0 means the client
                // closed, and other bytes are dropped.
                if (poll(&p, 1, 20) > 0 && recv(c, buf, sizeof buf, 0) <= 0)
                    return;
            }
            return;
        }
        if (path == "/slow") {
            // The promised length keeps the client waiting: at 20 ms a byte the whole body would
            // take 2000 seconds.
            Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
            for (int i = 0; i < 100000 && !m_stop; ++i) {
                if (send(c, "s", 1, MSG_NOSIGNAL) <= 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return;
        }
        // These defaults also answer every path not named here.
        int nStatus = 200;
        std::string body = "hello";
        if (path == "/missing")
            nStatus = 404, body = "not here";
        else if (path == "/big")
            body.assign(100000, 'x');
        else if (path == "/redirect")
            nStatus = 302, body = "moved";
        else if (path == "/teapot")
            nStatus = 418, body = "short and stout";
        Send(c, "HTTP/1.1 " + std::to_string(nStatus) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
    }
    static void Send(int c, const std::string& s)
    {
        size_t u = 0;
        while (u < s.size()) {
            // send may take only part of a long body, so u counts what went out. MSG_NOSIGNAL
            // turns a vanished client into an error return instead of a signal that would end the
            // test process.
            ssize_t n = send(c, s.data() + u, s.size() - u, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            u += n;
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    Request m_last;
    std::thread m_thread;
};
