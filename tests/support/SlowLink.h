// A sound server across a slow link, for tests of what waits for the server.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ruvo::test {

// The test's sound server (PULSE_SERVER) across a slow link, as one on another machine or a busy one
// is: what it sends reaches its clients `delay` later, so that every wait for it takes at least that
// long. The link carries bytes only, so its clients share no memory with the server.
class SlowLink {
public:
    SlowLink(std::string dir, std::chrono::milliseconds delay)
        : socket_(dir + "/slow-server"), config_(dir + "/slow-client.conf"), delay_(delay)
    {
        std::ofstream(config_) << "enable-shm = no\nenable-memfd = no\n";
        const char *server = std::getenv("PULSE_SERVER");
        if (!server)
            return;
        server_ = std::string(server).substr(std::string(server).find(':') + 1);
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(socket_);
        if (::bind(listen_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(listen_, 8) != 0
            || ::pipe2(wake_, O_CLOEXEC) != 0)
            return;
        relay_ = std::thread([this] { relay(); });
    }
    ~SlowLink()
    {
        if (relay_.joinable()) {
            ::write(wake_[1], "", 1);
            relay_.join();
        }
        for (const int fd : {listen_, wake_[0], wake_[1]})
            ::close(fd);
    }
    SlowLink(const SlowLink &) = delete;
    SlowLink &operator=(const SlowLink &) = delete;

    bool open() const { return relay_.joinable(); }
    // What points a client at the server through the link: PULSE_SERVER and PULSE_CLIENTCONFIG.
    std::string server() const { return "unix:" + socket_; }
    const std::string &clientConfig() const { return config_; }
    // The same, for a command line.
    std::string environment() const { return "PULSE_SERVER=" + server() + " PULSE_CLIENTCONFIG=" + config_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int client = -1;
        int server = -1;
        std::deque<std::pair<Clock::time_point, std::string>> toClient; // when each piece arrives there
    };

    static sockaddr_un addressOf(const std::string &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        return address;
    }
    static bool sendAll(int fd, const std::string &bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }
    static std::optional<std::string> receive(int fd)
    {
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::optional<std::string>(std::string(buffer, std::size_t(n))) : std::nullopt;
    }

    void relay()
    {
        std::list<Connection> connections;
        for (;;) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            auto wait = std::chrono::milliseconds(-1);
            for (const Connection &c : connections) {
                watched.push_back({c.client, POLLIN, 0});
                watched.push_back({c.server, POLLIN, 0});
                if (!c.toClient.empty()) {
                    const auto due = std::max(std::chrono::ceil<std::chrono::milliseconds>(c.toClient.front().first - Clock::now()),
                                              std::chrono::milliseconds(0));
                    wait = wait.count() < 0 ? due : std::min(wait, due);
                }
            }
            ::poll(watched.data(), watched.size(), int(wait.count()));
            if (watched[0].revents)
                break;
            std::size_t index = 2;
            for (auto c = connections.begin(); c != connections.end(); index += 2) {
                bool open = true;
                if (watched[index].revents) { // the client's requests go straight on
                    const auto bytes = receive(c->client);
                    open = bytes && sendAll(c->server, *bytes);
                }
                if (open && watched[index + 1].revents) {
                    const auto bytes = receive(c->server);
                    if (bytes)
                        c->toClient.emplace_back(Clock::now() + delay_, *bytes);
                    open = bytes.has_value();
                }
                while (open && !c->toClient.empty() && c->toClient.front().first <= Clock::now()) {
                    open = sendAll(c->client, c->toClient.front().second);
                    c->toClient.pop_front();
                }
                if (open) {
                    ++c;
                } else {
                    ::close(c->client);
                    ::close(c->server);
                    c = connections.erase(c);
                }
            }
            // Taken in after the connections that were watched: a new one has no place in `watched` yet.
            if (watched[1].revents & POLLIN) {
                Connection c{::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC), ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), {}};
                const sockaddr_un address = addressOf(server_);
                if (::connect(c.server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
                    connections.push_back(std::move(c));
                else
                    ::close(c.client), ::close(c.server);
            }
        }
        for (const Connection &c : connections)
            ::close(c.client), ::close(c.server);
    }

    std::string socket_, config_, server_;
    std::chrono::milliseconds delay_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::thread relay_;
};

} // namespace ruvo::test
