// The desk's count of open connections: one client past its share, or everyone past the
// total, is refused, a closed connection frees its place, and the refusals are logged
// now and then, naming no client; and which addresses are one client.

#include "reader/serve/connection_gate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vector>

using namespace nt::reader::serve;

namespace {

std::string keyOf(const char *text)
{
    sockaddr_storage a{};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in *>(&a)->sin_addr) == 1)
        a.ss_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6 *>(&a)->sin6_addr) == 1)
        a.ss_family = AF_INET6;
    return clientKey(reinterpret_cast<const sockaddr *>(&a));
}

TEST(ServeGate, OneClientPastItsShareOrEveryonePastTheTotalIsRefused)
{
    struct Case {
        const char *what;
        ConnectionGate::Limits limits;
        std::vector<std::pair<const char *, int>> clients; // a key, how many connections
        size_t admitted, byAddress, byOpen;
    };
    const std::vector<Case> cases = {
        {"one client past its share", {10, 3}, {{"a", 5}}, 3, 2, 0},
        {"another client beside it", {10, 3}, {{"a", 5}, {"b", 2}}, 5, 2, 0},
        {"many clients past the total", {4, 3}, {{"a", 3}, {"b", 3}}, 4, 0, 2},
        {"no share counted (behind a proxy)", {10, 0}, {{"proxy", 12}}, 10, 0, 2},
    };
    for (const Case &c : cases) {
        ConnectionGate gate(c.limits);
        std::vector<ConnectionGate::Ticket> held;
        for (const auto &[key, count] : c.clients)
            for (int i = 0; i < count; ++i)
                if (ConnectionGate::Ticket t = gate.admit(key))
                    held.push_back(std::move(t));
        EXPECT_EQ(held.size(), c.admitted) << c.what;
        EXPECT_EQ(gate.open(), c.admitted) << c.what;
        const auto tally = gate.due(ConnectionGate::Clock::now());
        ASSERT_TRUE(tally) << c.what;
        EXPECT_EQ(tally->byAddress, c.byAddress) << c.what;
        EXPECT_EQ(tally->byOpen, c.byOpen) << c.what;
        held.clear();
        EXPECT_EQ(gate.open(), 0u) << c.what << ": every place free again";
    }
}

TEST(ServeGate, AClosedConnectionFreesItsPlace)
{
    ConnectionGate gate({10, 2});
    {
        const ConnectionGate::Ticket first = gate.admit("a");
        const ConnectionGate::Ticket second = gate.admit("a");
        EXPECT_FALSE(gate.admit("a"));
    }
    const ConnectionGate::Ticket again = gate.admit("a");
    EXPECT_TRUE(again);
    EXPECT_EQ(gate.open(), 1u);
}

TEST(ServeGate, RefusalsAreLoggedNowAndThenNamingNoClient)
{
    ConnectionGate gate({1, 1});
    const auto now = ConnectionGate::Clock::now();
    EXPECT_FALSE(gate.due(now)) << "nothing refused";
    const ConnectionGate::Ticket held = gate.admit("127.0.0.3");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(gate.admit("127.0.0.3"));
    const auto first = gate.due(now);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->line(gate.limits()).toStdString(),
              "closed 5 new connections at once: 5 while 1 were open in all");
    EXPECT_FALSE(gate.admit("127.0.0.2"));
    EXPECT_FALSE(gate.due(now + ConnectionGate::kLineEvery / 2)) << "not again so soon";
    const auto later = gate.due(now + ConnectionGate::kLineEvery);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->byOpen, 1u);
    EXPECT_FALSE(gate.due(now + ConnectionGate::kLineEvery * 3)) << "none refused since";
    // The stop asks for what is left at the end of time, which must not overflow.
    EXPECT_FALSE(gate.admit("127.0.0.2"));
    const auto last = gate.due(ConnectionGate::Clock::time_point::max());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->byOpen, 1u);
    ConnectionGate::Tally both{3, 2};
    EXPECT_EQ(both.line({192, 32}).toStdString(),
              "closed 5 new connections at once: 3 from an address that had 32 open, "
              "2 while 192 were open in all");
}

TEST(ServeGate, WhichAddressesAreOneClient)
{
    struct Case {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {"127.0.0.3", "127.0.0.3", true},
        {"127.0.0.3", "127.0.0.2", false},
        {"198.18.0.7", "::ffff:198.18.0.7", true},         // IPv4 written as IPv6
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true}, // one /64
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"0.0.0.1", "::1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keyOf(c.a) == keyOf(c.b), c.same) << c.a << " " << c.b;
    EXPECT_FALSE(keyOf("127.0.0.1").empty());
}

} // namespace
