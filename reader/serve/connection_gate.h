#pragma once

#include <QString>

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace nt::reader::serve {

// How many connections the desk keeps open at once: from everyone, and from one client's
// address. A connection past either is closed before anything of it is read, so that one
// client, or a few, cannot take every thread of the server while they trickle bytes.
class ConnectionGate {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        size_t open = 0;       // from everyone
        size_t perAddress = 0; // from one address (clientKey); 0: not counted by address
    };

    // The connections closed at once since the last line said so, by their reason.
    struct Tally {
        size_t byAddress = 0, byOpen = 0;
        QString line(const Limits &limits) const; // a log line, naming no client
    };

    // One admitted connection, counted until it is destroyed.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket &&other) noexcept;
        Ticket &operator=(Ticket &&) = delete;
        ~Ticket();
        explicit operator bool() const { return m_gate != nullptr; }

    private:
        friend class ConnectionGate;
        Ticket(ConnectionGate *gate, std::string key) : m_gate(gate), m_key(std::move(key)) {}
        ConnectionGate *m_gate = nullptr;
        std::string m_key;
    };

    static constexpr auto kLineEvery = std::chrono::seconds(10);

    explicit ConnectionGate(Limits limits) : m_limits(limits) {}

    const Limits &limits() const { return m_limits; }

    // A new connection from the client `key`: its ticket, or none when it is one too many.
    Ticket admit(const std::string &key);
    size_t open() const;

    // The refusals to log now: the first soon after it happened, then at most one line
    // each kLineEvery while they go on, so that a flood of connections floods no log.
    std::optional<Tally> due(Clock::time_point now);

private:
    void release(const std::string &key);

    const Limits m_limits;
    mutable std::mutex m_mutex;
    size_t m_open = 0;
    std::map<std::string, size_t> m_byAddress;
    Tally m_refused;
    Clock::time_point m_nextLine{};
};

// What one client holds of the addresses: an IPv4 address whole (also written as IPv6),
// an IPv6 address's /64 network (one subscriber's line gets a whole one). Empty for
// another family.
std::string clientKey(const sockaddr *address);

} // namespace nt::reader::serve
