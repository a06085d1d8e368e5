// The count of the desk's open connections, in all and by client.

#include "reader/serve/connection_gate.h"

#include <QStringList>

#include <netinet/in.h>

#include <utility>

namespace nt::reader::serve {

// Counts open connections under one mutex and hands each admitted one a Ticket, whose destructor
// gives the place back. Moving a ticket empties the source, so a place is returned once. Refusals
// gather in a tally that due hands out for the log. The gate must outlive its tickets.
ConnectionGate::Ticket::Ticket(Ticket &&other) noexcept
    : m_gate(other.m_gate), m_key(std::move(other.m_key))
{
    other.m_gate = nullptr;
}

ConnectionGate::Ticket::~Ticket()
{
    if (m_gate)
        m_gate->release(m_key);
}

ConnectionGate::Ticket ConnectionGate::admit(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    // The total is checked first, so a connection over both limits is tallied under byOpen alone.
    if (m_open >= m_limits.open) {
        ++m_refused.byOpen;
        return {};
    }
    const bool counted = m_limits.perAddress > 0;
    if (counted) {
        // A new client starts at 0. With a limit of 2, its third connection finds 2 here and is
        // refused.
        size_t &mine = m_byAddress[key];
        if (mine >= m_limits.perAddress) {
            ++m_refused.byAddress;
            return {};
        }
        ++mine;
    }
    ++m_open;
    return Ticket(this, counted ? key : std::string());
}

void ConnectionGate::release(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    --m_open;
    if (m_limits.perAddress == 0)
        return;
    const auto it = m_byAddress.find(key);
    // Erased at zero, so the map holds only clients with a connection open.
    if (it != m_byAddress.end() && --it->second == 0)
        m_byAddress.erase(it);
}

size_t ConnectionGate::open() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::optional<ConnectionGate::Tally> ConnectionGate::due(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if ((m_refused.byAddress == 0 && m_refused.byOpen == 0) || now < m_nextLine)
        return std::nullopt;
    // The last tally at the stop is asked for at the end of time: nothing comes after it.
    m_nextLine = now < Clock::time_point::max() - kLineEvery ? now + kLineEvery : now;
    // Taking the tally also resets it, so no refusal is logged twice.
    return std::exchange(m_refused, Tally{});
}

QString ConnectionGate::Tally::line(const Limits &limits) const
{
    QStringList why;
    if (byAddress > 0)
        why << QStringLiteral("%1 from an address that had %2 open")
                   .arg(byAddress)
                   .arg(limits.perAddress);
    if (byOpen > 0)
        why << QStringLiteral("%1 while %2 were open in all").arg(byOpen).arg(limits.open);
    return QStringLiteral("closed %1 new connections at once: %2")
        .arg(byAddress + byOpen)
        .arg(why.join(QStringLiteral(", ")));
}

std::string clientKey(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return std::string(reinterpret_cast<const char *>(&v4->sin_addr), 4);
    }
    if (address->sa_family != AF_INET6)
        return {};
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
    const auto *bytes = reinterpret_cast<const char *>(&v6->sin6_addr);
    // A mapped address gives the same 4 bytes as plain IPv4, so both forms share one count.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        return std::string(bytes + 12, 4);
    return std::string(bytes, 8);
}

} // namespace nt::reader::serve
