#include "support/stand_ins.h"

#include "probes/lookup_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace nt {
namespace {

using test::EchoServer;
using Clock = std::chrono::steady_clock;

LookupOutcome fetch(const QString &url, const QString &ca = EchoServer::caBundle(),
                    LookupLimits limits = {5, 15})
{
    return fetchLookup(url, ca, limits, nullptr);
}

std::string text(const QString &s)
{
    return s.toStdString();
}

TEST(LookupClient, FetchesTheReplyObjectInOrder)
{
    EchoServer server(QStringLiteral("ok"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    const LookupOutcome out = fetch(server.url());
    ASSERT_TRUE(out.ok) << text(out.failure.description);
    ASSERT_TRUE(out.value.is_object());
    EXPECT_EQ(out.value.begin().key(), "ip");
    EXPECT_EQ(out.value.at("ip"), "127.0.0.1");
    EXPECT_EQ(out.value.at("region"), "Bratislavský kraj");
}

TEST(LookupClient, FollowsARedirect)
{
    EchoServer server(QStringLiteral("redirect"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    const LookupOutcome out = fetch(server.url());
    ASSERT_TRUE(out.ok) << text(out.failure.description);
    EXPECT_EQ(out.value.at("ip"), "127.0.0.1");
}

TEST(LookupClient, NonObjectJsonIsStillAReply)
{
    EchoServer server(QStringLiteral("array"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    const LookupOutcome out = fetch(server.url());
    ASSERT_TRUE(out.ok) << text(out.failure.description);
    EXPECT_TRUE(out.value.is_array());
}

TEST(LookupClient, HttpErrorStatusNamesCodeReasonAndUrl)
{
    EchoServer unavailable(QStringLiteral("status503"));
    ASSERT_TRUE(unavailable.ok()) << text(unavailable.error());
    const LookupOutcome busy = fetch(unavailable.url());
    ASSERT_FALSE(busy.ok);
    EXPECT_EQ(text(busy.failure.kind), "HttpStatus");
    EXPECT_EQ(text(busy.failure.description),
              text(QStringLiteral("503 Server Error: Service Unavailable for url: ") +
                   unavailable.url()));
    EXPECT_FALSE(busy.failure.where.isEmpty());

    EchoServer ok(QStringLiteral("ok"));
    ASSERT_TRUE(ok.ok()) << text(ok.error());
    const QString missing = ok.url(QStringLiteral("/nothing"));
    const LookupOutcome notFound = fetch(missing);
    ASSERT_FALSE(notFound.ok);
    EXPECT_EQ(text(notFound.failure.description),
              text(QStringLiteral("404 Client Error: Not Found for url: ") + missing));
}

TEST(LookupClient, MissingReasonPhraseComesFromTheStandardTable)
{
    EchoServer server(QStringLiteral("noreason"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    const LookupOutcome out = fetch(server.url());
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(text(out.failure.description),
              text(QStringLiteral("502 Server Error: Bad Gateway for url: ") + server.url()));
}

TEST(LookupClient, BodyThatIsNotJsonFails)
{
    EchoServer server(QStringLiteral("notjson"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    const LookupOutcome out = fetch(server.url());
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(text(out.failure.kind), "JSONDecodeError");
    EXPECT_TRUE(out.failure.description.contains(QLatin1String("syntax error")))
        << text(out.failure.description);
}

struct TransportCase {
    const char *name;
    const char *cert;     // stand-in certificate
    bool trustSandboxCa;  // false: the system's trust store
    const char *codeName; // in the description
};

TEST(LookupClient, CertificateProblemsFailTheLookup)
{
    const TransportCase cases[] = {
        {"untrusted", "untrusted", true, "CURLE_PEER_FAILED_VERIFICATION"},
        {"wrong_host", "wronghost", true, "CURLE_PEER_FAILED_VERIFICATION"},
        {"system_store_only", "server", false, "CURLE_PEER_FAILED_VERIFICATION"},
    };
    for (const TransportCase &c : cases) {
        EchoServer server(QStringLiteral("ok"), QString::fromLatin1(c.cert));
        ASSERT_TRUE(server.ok()) << c.name << ": " << text(server.error());
        const LookupOutcome out =
            fetch(server.url(), c.trustSandboxCa ? EchoServer::caBundle() : QString());
        ASSERT_FALSE(out.ok) << c.name;
        EXPECT_EQ(text(out.failure.kind), "TransportError") << c.name;
        EXPECT_TRUE(out.failure.description.contains(QLatin1String(c.codeName)))
            << c.name << ": " << text(out.failure.description);
    }
}

TEST(LookupClient, WrongHostNameIsNamed)
{
    EchoServer server(QStringLiteral("ok"), QStringLiteral("wronghost"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    const LookupOutcome out = fetch(server.url());
    ASSERT_FALSE(out.ok);
    EXPECT_TRUE(out.failure.description.contains(QLatin1String("localhost")))
        << text(out.failure.description);
}

TEST(LookupClient, RefusedConnectionFails)
{
    const QString url = QStringLiteral("https://127.0.0.1:%1/json").arg(test::freeLoopbackPort());
    const LookupOutcome out = fetch(url);
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(text(out.failure.kind), "TransportError");
    EXPECT_TRUE(out.failure.description.contains(QLatin1String("CURLE_COULDNT_CONNECT")))
        << text(out.failure.description);
}

TEST(LookupClient, OnlyHttpsIsSpoken)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/json").arg(test::freeLoopbackPort());
    const LookupOutcome out = fetch(url);
    ASSERT_FALSE(out.ok);
    EXPECT_TRUE(out.failure.description.contains(QLatin1String("CURLE_UNSUPPORTED_PROTOCOL")))
        << text(out.failure.description);
}

TEST(LookupClient, SilentServerTimesOutWithinTheLimit)
{
    EchoServer server(QStringLiteral("hang"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    const auto start = Clock::now();
    const LookupOutcome out = fetch(server.url(), EchoServer::caBundle(), LookupLimits{2, 1});
    const auto took = Clock::now() - start;
    ASSERT_FALSE(out.ok);
    EXPECT_TRUE(out.failure.description.contains(QLatin1String("CURLE_OPERATION_TIMEDOUT")))
        << text(out.failure.description);
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(LookupClient, StopEndsAWaitingRequest)
{
    EchoServer server(QStringLiteral("hang"));
    ASSERT_TRUE(server.ok()) << text(server.error());
    std::atomic<bool> stop{false};
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto start = Clock::now();
    EXPECT_THROW(fetchLookup(server.url(), EchoServer::caBundle(), LookupLimits{10, 30}, &stop),
                 RunStopped);
    closer.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    // Already stopping: no request at all.
    EXPECT_THROW(fetchLookup(server.url(), EchoServer::caBundle(), {}, &stop), RunStopped);
}

} // namespace
} // namespace nt
