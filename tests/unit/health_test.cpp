/*
 * Checks how the program waits for its engine to become healthy, using real sockets on the
 * loopback interface. FakeEngine accepts connections on its own thread, counts them, keeps the
 * first request and then sends a fixed reply, or stays silent. The wait tests run against it with
 * a shortened limit and judge the result by the returned state, the number of connections and the
 * time taken, so they depend on real pauses and time-outs. The remaining tests cover the rules for
 * a healthy reply, the choice of a free port, the scripts given to the page and the decision for
 * software rendering.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lib/startup.h"

using namespace tessarind;
using namespace std::chrono_literals;

namespace {

// A loopback server that answers every connection the same way (or never answers).
class FakeEngine {
public:
    // The port in `addr` stays 0, so the system picks a free one and getsockname reads it back.
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns. An empty optional means never answer, while an empty string means close
    // without sending a byte.
    explicit FakeEngine(std::optional<std::string> reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeEngine() {
        // The order matters: the flag is set first, then shutting the listening socket down wakes
        // a blocked accept, which fails and ends serve().
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // The server thread adds to `held_` without a lock, so the list may be walked only after
        // the thread has ended.
        thread_.join();
        for (int c : held_) ::close(c);
    }
    std::uint16_t port() const { return port_; }
    int connections() const { return connections_; }
    std::string first_request() {
        // The server thread writes this string, so it is copied out under the lock.
        std::lock_guard lock(mutex_);
        return first_request_;
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            // Counted before anything is read, so a client that connects and sends nothing is
            // still counted as a try.
            ++connections_;
            std::string request;
            char buf[512];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // its headers. A closed or failed connection ends the loop with what has arrived so
            // far.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                if (first_request_.empty()) first_request_ = request;
            }
            if (reply_) {
                ::send(c, reply_->data(), reply_->size(), MSG_NOSIGNAL);
                ::close(c);
            } else {
                held_.push_back(c);  // accept and never answer
            }
        }
    }

    std::optional<std::string> reply_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::string first_request_;
    std::vector<int> held_;
};

// Shortens only the overall limit, so the tests exercise the default pause and read time-out.
HealthTiming quick(std::chrono::milliseconds limit) {
    HealthTiming t;
    t.limit = limit;
    return t;  // real pause (400 ms) and read time-out (2 s)
}

// Two rules make a reply healthy: it starts with an HTTP/1.x status line of 200, or " 200 " with
// both spaces appears in it. So "HTTP/1.1 200" passes by its prefix alone, a 503 passes when a
// header contains " 200 ", and {"n":200} does not count. In the last check 16 bytes of status line
// and 300 of filler put " 200 " at offset 316, beyond the 256 bytes looked at.
TEST(HealthReply, StatusLineRules) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"HTTP/1.1 200 OK\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\n", true},
        {"HTTP/1.1 200", true},
        {"HTTP/2 200 OK\r\n", true},  // only through the " 200 " rule
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", false},
        {"HTTP/1.1 503 Service Unavailable\r\nX-Note: 200 \r\n", true},
        {"HTTP/1.1 2000 Odd\r\n", true},  // the status-line test is a plain prefix
        {"HTTP/1.1 404 Not Found\r\n\r\n{\"n\":200}", false},
        {"HTTP", false},
        {" 200", false},
        {"", false},
        {"\xff\xfeHTTP/1.1 200 OK", true},  // replacement characters, then " 200 "
    };
    for (const auto& [reply, healthy] : cases) EXPECT_EQ(is_healthy_reply(reply), healthy) << reply;
    // Only the first 256 bytes are ever read.
    EXPECT_FALSE(is_healthy_reply("HTTP/1.1 503 x\r\n" + std::string(300, 'a') + " 200 "));
}

TEST(HealthWait, HealthyOnFirstTryWithTheExactRequest) {
    FakeEngine engine("HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok");
    EXPECT_EQ(wait_for_engine_health(engine.port(), quick(10s)), Health::Healthy);
    EXPECT_EQ(engine.connections(), 1) << "healthy on the first try";
    EXPECT_EQ(engine.first_request(),
              "GET /healthz HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(engine.port()) + "\r\n\r\n");
}

TEST(HealthWait, RepliesThatAreNotHealthyAreRetriedUntilTheLimit) {
    struct Case {
        const char* name;
        std::string reply;
        Health expected;
    };
    const std::vector<Case> cases = {
        {"HTTP/2 200", "HTTP/2 200 OK\r\n\r\n", Health::Healthy},
        {"503", "HTTP/1.1 503 Service Unavailable\r\n\r\n", Health::TimedOut},
        {"shorter than 5 bytes", "HTTP", Health::TimedOut},
        {"closed without bytes", "", Health::TimedOut},
    };
    for (const auto& c : cases) {
        // A new engine for each case starts the connection count at zero.
        FakeEngine engine(c.reply);
        EXPECT_EQ(wait_for_engine_health(engine.port(), quick(1500ms)), c.expected) << c.name;
        if (c.expected == Health::TimedOut) {
            // Tries at about 0, 400, 800 and 1200 ms: each failed try is followed by the pause,
            // and none starts after the limit.
            EXPECT_GE(engine.connections(), 2) << c.name;
            EXPECT_LE(engine.connections(), 4) << c.name;
        }
    }
}

TEST(HealthWait, NothingListeningTimesOutAfterTheLimit) {
    std::uint16_t port = pick_free_port();  // nothing listens there now
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_engine_health(port, quick(900ms)), Health::TimedOut);
    auto took = std::chrono::steady_clock::now() - start;
    // Refused connections fail at once, so the time is spent in pauses. A single wait for the 2 s
    // read time-out on top of the limit would break the upper bound.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 900ms + 2s) << "refused connections must not wait for the read time-out";
}

TEST(HealthWait, SilentEngineCostsTheReadTimeoutPlusThePausePerTry) {
    FakeEngine engine(std::nullopt);
    auto start = std::chrono::steady_clock::now();
    // Tries start at about 0 s and 2.4 s; the third would start at 4.8 s, past the limit.
    EXPECT_EQ(wait_for_engine_health(engine.port(), quick(3000ms)), Health::TimedOut);
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound below scales with the tries actually made, so a slow machine that manages
    // only one still passes. Two tries must take at least 2 * 2400 - 50 = 4750 ms, which is past
    // the 3000 ms limit: a try that has begun is not cut short.
    const int tries = engine.connections();
    EXPECT_GE(tries, 1);
    EXPECT_LE(tries, 2);
    // Every try waited out the read time-out and then paused.
    EXPECT_GE(took, tries * 2400ms - 50ms);
}

TEST(PickFreePort, GivesAPortThatCanBeBound) {
    std::uint16_t port = pick_free_port();
    // Binding to port 0 would succeed on whatever port the system chose and hide a failure, so the
    // test stops here.
    ASSERT_NE(port, 0);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port " << port;
    ::close(fd);
}

// The port is written in decimal with no slash after it, and 80 is kept although it is the default
// for http.
TEST(ApiBaseScript, ExactText) {
    EXPECT_EQ(api_base_script(32123), "window.__TESSARIND_API_BASE__ = 'http://127.0.0.1:32123';");
    EXPECT_EQ(api_base_script(80), "window.__TESSARIND_API_BASE__ = 'http://127.0.0.1:80';");
}

TEST(SoftwareRendering, OnlyWithoutARenderNodeOrWhenMesaIsToldSo) {
    struct Case {
        bool render_node;
        std::optional<std::string> forced;
        bool software;
    };
    // A missing render node is enough for software rendering. With one present, the variable must
    // be "1" or "true"; unset, "0" and empty all leave hardware rendering on.
    for (const Case& c : std::vector<Case>{{false, std::nullopt, true},
                                           {true, std::nullopt, false},
                                           {true, "1", true},
                                           {true, "true", true},
                                           {true, "0", false},
                                           {true, "", false}}) {
        // Answers for this one variable only, so a lookup under another name would see it as unset
        // and fail the forced cases.
        EnvLookup env = [&c](const std::string& name) -> std::optional<std::string> {
            return name == "LIBGL_ALWAYS_SOFTWARE" ? c.forced : std::nullopt;
        };
        EXPECT_EQ(software_rendering(c.render_node, env), c.software) << c.render_node << " " << c.forced.value_or("-");
    }
    EXPECT_EQ(software_rendering_script(true), "window.__TESSARIND_SOFTWARE_GL__ = true;");
    EXPECT_EQ(software_rendering_script(false), "window.__TESSARIND_SOFTWARE_GL__ = false;");
}

}  // namespace
