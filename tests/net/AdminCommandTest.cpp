#include "net/AdminCommand.h"

#include "net/EventLoop.h"
#include "net/HttpClient.h"
#include "net/LocalChannels.h"
#include "platform/Cp932.h"
#include "platform/RegularExpression.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace kavo {
namespace {

using test::HttpReply;
using test::TestHttpServer;
using namespace std::chrono_literals;

class AdminCommandFixture : public ::testing::Test
{
protected:
    // Runs the command and the loop until its end arrives; false when it never does.
    bool RunToEnd(const std::string& url)
    {
        bool ended = false;
        if (!worker.Start(url, [&] { ended = true; }))
            return false;
        return loop.RunUntil([&] { return ended; }, 10s) && !worker.Running();
    }

    TestHttpServer server;
    EventLoop loop;
    AdminCommandWorker worker{loop.Dispatcher(), 1};
};

TEST_F(AdminCommandFixture, SendsOneGetWithTheAdminHeaders)
{
    server.Route("/admin", HttpReply::Ok("<html/>"));
    ASSERT_TRUE(RunToEnd(server.Url("/admin?cmd=bump&id=0123456789ABCDEF0123456789ABCDEF")));
    const auto requests = server.RequestsFor("/admin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Target, "/admin?cmd=bump&id=0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(requests[0].Header("Accept"), "text/html, */*");
}

TEST_F(AdminCommandFixture, OneCommandAtATime)
{
    HttpReply slow = HttpReply::Ok("");
    slow.Delay = 300ms;
    server.Route("/admin", slow);
    bool ended = false;
    ASSERT_TRUE(worker.Start(server.Url("/admin?cmd=stop&id=1"), [&] { ended = true; }));
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Start(server.Url("/admin?cmd=bump&id=2"), [] { ADD_FAILURE() << "refused command ended"; }));
    ASSERT_TRUE(loop.RunUntil([&] { return ended; }, 10s));
    EXPECT_FALSE(worker.Running());
    ASSERT_TRUE(RunToEnd(server.Url("/admin?cmd=bump&id=3")));
    std::vector<std::string> targets;
    for (const auto& request : server.RequestsFor("/admin"))
        targets.push_back(request.Target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/admin?cmd=stop&id=1", "/admin?cmd=bump&id=3"}));
}

struct FailureCase
{
    const char* name;
    HttpReply reply;
};

// Whatever the server does, the command ends and the next one may start.
TEST_F(AdminCommandFixture, FailuresAndSilenceEndTheCommand)
{
    HttpReply hung = HttpReply::Ok("late");
    hung.Delay = 4s; // past the worker's one-second time-out
    HttpReply closed;
    closed.CloseWithoutAnswer = true;
    const std::array<FailureCase, 3> cases{{
        {"error status", HttpReply::Error(404, "Not Found")},
        {"closed without an answer", closed},
        {"no answer within the time-out", hung},
    }};
    for (const FailureCase& c : cases) {
        server.Route("/admin", c.reply);
        EXPECT_TRUE(RunToEnd(server.Url("/admin?cmd=stop&id=1"))) << c.name;
    }
    EXPECT_TRUE(RunToEnd("http://127.0.0.1:1/admin?cmd=stop&id=1")) << "nobody listening";
}

// The end says why the server did not take the command, for the status bar; "" when it did.
TEST_F(AdminCommandFixture, TheEndSaysWhyTheCommandFailed)
{
    HttpReply hung = HttpReply::Ok("late");
    hung.Delay = 4s;
    struct Case
    {
        const char* Name;
        std::optional<HttpReply> Reply; // none: nobody listening
        const char* Failure;            // a part of it, UTF-8; "" for none
    };
    const std::array<Case, 6> cases{{
        {"taken", HttpReply::Ok("<html/>"), ""},
        {"password asked", HttpReply::Error(401, "Unauthorized"), "パスワード"},
        {"login page", HttpReply::Ok("<form><INPUT Type='password' name=pass></form>"), "パスワード"},
        {"error status", HttpReply::Error(404, "Not Found"), "HTTP 404"},
        {"no answer within the time-out", hung, "応答がなく時間切れ"},
        {"nobody listening", std::nullopt, "接続が拒否されました"},
    }};
    for (const Case& c : cases) {
        std::string url = "http://127.0.0.1:1/admin?cmd=stop&id=1";
        if (c.Reply) {
            server.Route("/admin", *c.Reply);
            url = server.Url("/admin?cmd=stop&id=1");
        }
        std::optional<std::string> failure;
        ASSERT_TRUE(worker.Start(url, [&](const std::string& why) { failure = why; })) << c.Name;
        ASSERT_TRUE(loop.RunUntil([&] { return failure.has_value(); }, 10s)) << c.Name;
        if (*c.Failure)
            EXPECT_NE(failure->find(Sjis(c.Failure)), std::string::npos) << c.Name << ": " << *failure;
        else
            EXPECT_EQ(*failure, "") << c.Name;
    }
}

TEST(AdminCommandUrlTest, KeepsSchemeCredentialsHostAndPortOfTheStatusAddress)
{
    const std::array<std::pair<std::string, std::string>, 6> cases{{
        {"http://localhost:7144/admin?cmd=viewxml", "http://localhost:7144/admin?cmd=stop&id=ID"},
        {"http://kavo:secret@127.0.0.1:7144/admin?cmd=viewxml",
         "http://kavo:secret@127.0.0.1:7144/admin?cmd=stop&id=ID"},
        {"http://[::1]:7144/admin?cmd=viewxml", "http://[::1]:7144/admin?cmd=stop&id=ID"},
        {"localhost:7144", "http://localhost:7144/admin?cmd=stop&id=ID"},
        {"http://kavo@/admin", ""},
        {"", ""},
    }};
    for (const auto& [status, expected] : cases)
        EXPECT_EQ(AdminCommandUrl(status, "stop", "ID"), expected) << status;
}

// The status read and both commands send the password the status address holds.
TEST_F(AdminCommandFixture, EveryAdminRequestCarriesTheStatusAddressCredentials)
{
    server.Route("/admin", HttpReply::Ok("<peercast><channels_relayed/></peercast>"));
    const std::string status = "http://kavo:secret@127.0.0.1:" + std::to_string(server.Port()) + "/admin?cmd=viewxml";
    HttpClient http;
    RegularExpression regExp;
    TkavoChList local;
    ReadLocalChannels(true, status, http, regExp, local);
    for (const char* command : {"stop", "bump"})
        ASSERT_TRUE(RunToEnd(AdminCommandUrl(status, command, "0123456789ABCDEF0123456789ABCDEF"))) << command;

    const auto requests = server.RequestsFor("/admin");
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests)
        EXPECT_EQ(request.Header("Authorization"), "Basic a2F2bzpzZWNyZXQ=") << request.Target;
}

TEST_F(AdminCommandFixture, AnEndAfterTheWorkerIsGoneIsDropped)
{
    auto own = std::make_unique<AdminCommandWorker>(loop.Dispatcher(), 1);
    server.Route("/admin", HttpReply::Ok(""));
    bool ended = false;
    ASSERT_TRUE(own->Start(server.Url("/admin?cmd=stop&id=1"), [&] { ended = true; }));
    own.reset(); // waits for the request; its end is still queued
    loop.RunPending();
    EXPECT_FALSE(ended);
}

} // namespace
} // namespace kavo
