#include "support/stand_ins.h"

#include "app/settings.h"
#include "probes/lookup_stage.h"
#include "probes/platform.h"
#include "run/renderings.h"
#include "run/report_file.h"
#include "run/run_context.h"
#include "support/recording_ui.h"
#include "support/scripted_runner.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace nt {
namespace {

using test::EchoServer;

const QByteArray kLongRule(79, '=');
const QString kFailed = QStringLiteral("Chyba pri vykonani žiadosti o IP addressu");
const QString kNoAddress = QStringLiteral("IP addressu nie je možné zistiť");

QByteArray crlf(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n")).toUtf8();
}

// One lookup stage against the stand-in, with the sinks it writes to.
struct StageRun {
    test::TempFolder folder;
    Settings settings;
    test::RecordingUi ui;
    test::ScriptedRunner runner;
    std::unique_ptr<Platform> platform = makeLinuxPlatform();
    RunState state;
    std::atomic<bool> stopping{false};
    ReportFile report{folder.file(QStringLiteral("TEST_OUTPUT.txt"))};

    StageRun(const QString &url, const QString &ca)
    {
        settings.ip_lookup_url = url;
        settings.ca_bundle = ca;
    }
    void run(const LookupLimits &limits = {5, 15})
    {
        RunContext ctx{settings, ui, runner, report, *platform, state, stopping};
        lookupStage(ctx, limits);
    }
    QStringList sinkCalls() const
    {
        return ui.callsOf({QStringLiteral("statusAppend"), QStringLiteral("outputInsert"),
                           QStringLiteral("queue")});
    }
    QByteArray file() const { return folder.read(QStringLiteral("TEST_OUTPUT.txt")); }
};

struct ReplyCase {
    const char *mode;
    const char *shownIp;   // nullptr: no usable address
    const char *rendering; // UTF-8
};

class LookupReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LookupReply, ShowsAndRecordsTheReply)
{
    const ReplyCase &c = GetParam();
    EchoServer server(QString::fromLatin1(c.mode));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    StageRun stage(server.url(), EchoServer::caBundle());
    stage.run();

    const QString rendering = QString::fromUtf8(c.rendering);
    QStringList expected;
    if (c.shownIp) {
        expected << QStringLiteral("statusAppend|IP addressa: ") + QString::fromUtf8(c.shownIp) +
                        QLatin1Char('\n');
    } else {
        expected << QStringLiteral("outputInsert|") + kNoAddress
                 << QStringLiteral("statusAppend|") + kNoAddress;
    }
    expected << QStringLiteral("outputInsert|IP address:\n") + rendering + QLatin1Char('\n');
    EXPECT_EQ(stage.sinkCalls(), expected);

    EXPECT_EQ(stage.file(), kLongRule + "\r\nIP address:\r\n" + crlf(rendering) + "\r\n");
}

const char *const kOkRendering =
    "{'ip': '127.0.0.1'\n 'hostname': 'localhost'\n 'city': 'Bratislava'\n 'region': "
    "'Bratislavský kraj'\n 'country': 'SK'\n 'loc': '48.1482\n17.1067'\n 'org': 'AS0 "
    "Sandbox\n s.r.o.'\n 'timezone': 'Europe/Bratislava'}";

const ReplyCase kReplyCases[] = {
    {"ok", "127.0.0.1", kOkRendering},
    {"redirect", "127.0.0.1", kOkRendering},
    {"noip", nullptr, "{'city': 'Loopback'\n 'org': 'Sandbox\n s.r.o.'}"},
    {"emptyip", nullptr, "{'ip': ''\n 'city': 'Loopback'}"},
    {"array", nullptr, "['127.0.0.1'\n 'Loopback']"},
};

INSTANTIATE_TEST_SUITE_P(Lookup, LookupReply, ::testing::ValuesIn(kReplyCases),
                         [](const auto &info) { return std::string(info.param.mode); });

struct FailureCase {
    const char *name;
    const char *mode;
    const char *cert;
    const char *kind;
    const char *descriptionPart; // "%1" stands for the URL
    bool exact;
};

class LookupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LookupFailure, WritesTheFailureTextsAndRecord)
{
    const FailureCase &c = GetParam();
    EchoServer server(QString::fromLatin1(c.mode), QString::fromLatin1(c.cert));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    StageRun stage(server.url(), EchoServer::caBundle());
    stage.run(LookupLimits{2, 1});

    const QStringList calls = stage.sinkCalls();
    ASSERT_EQ(calls.size(), 2) << calls.join(QLatin1String(" / ")).toStdString();
    EXPECT_EQ(calls[0], QStringLiteral("statusAppend|") + kFailed + QLatin1Char('\n'));
    const QString prefix = QStringLiteral("outputInsert|") + kFailed + QStringLiteral(": ");
    ASSERT_TRUE(calls[1].startsWith(prefix) && calls[1].endsWith(QLatin1Char('\n')))
        << calls[1].toStdString();
    const QString description = calls[1].mid(prefix.size()).chopped(1);
    const QString part =
        QString::fromLatin1(c.descriptionPart).replace(QLatin1String("%1"), server.url());
    if (c.exact)
        EXPECT_EQ(description.toStdString(), part.toStdString());
    else
        EXPECT_TRUE(description.contains(part)) << description.toStdString();

    const Failure failure{QString::fromLatin1(c.kind), description,
                          QStringLiteral("public address lookup")};
    EXPECT_EQ(stage.file(), kLongRule + "\r\n" +
                                crlf(kFailed + QStringLiteral(": ") + description +
                                     QLatin1Char('\n') + chybovka(failure)));
}

const FailureCase kFailureCases[] = {
    {"status503", "status503", "server", "HttpStatus",
     "503 Server Error: Service Unavailable for url: %1", true},
    {"notjson", "notjson", "server", "JSONDecodeError", "syntax error", false},
    {"untrusted", "ok", "untrusted", "TransportError", "CURLE_PEER_FAILED_VERIFICATION", false},
    {"wronghost", "ok", "wronghost", "TransportError", "CURLE_PEER_FAILED_VERIFICATION", false},
    {"timeout", "hang", "server", "TransportError", "CURLE_OPERATION_TIMEDOUT", false},
};

INSTANTIATE_TEST_SUITE_P(Lookup, LookupFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LookupStage, ClosingWindowUnwindsWithoutWriting)
{
    StageRun stage(QStringLiteral("https://127.0.0.1:%1/json").arg(test::freeLoopbackPort()),
                   EchoServer::caBundle());
    stage.stopping = true;
    EXPECT_THROW(stage.run(), RunStopped);
    EXPECT_TRUE(stage.ui.calls().isEmpty());
    EXPECT_TRUE(stage.file().isEmpty());
}

} // namespace
} // namespace nt
