#include "HTTPFixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

std::string proxyURL(const ScriptedServer& proxy) {
  return "http://user:hunter2@127.0.0.1:" + std::to_string(proxy.port());
}

void expectNoPassword(const Answer& answer) {
  for (const auto& [key, value] : answer.error().userInfo())
    for (const auto* secret : {"hunter2", "aHVudGVyMg", "dXNlcjpodW50ZXIy", "s3cret"})
      EXPECT_THAT(value.description(), Not(HasSubstr(secret))) << key;
}

TEST(Proxy, OfTheEnvironmentIsAskedForATunnel) {
  std::mutex mutex;
  std::string asked;
  const ScriptedServer proxy([&](ScriptedConnection& connection) {
    auto request = connection.readRequest();
    {
      const std::lock_guard lock(mutex);
      asked = std::move(request);
    }
    connection.send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  const ScopedVariable environment("https_proxy", proxyURL(proxy));
  HTTPFixture http;
  const auto answer = http.get("https://drive.example.com/?s3cret");
  ASSERT_THAT(answer, IsURLError(-1004));
  EXPECT_THAT(answer.error().localizedDescription(), HasSubstr("proxy"));
  EXPECT_THAT(answer.error().localizedDescription(), HasSubstr("403"));
  expectNoPassword(answer);
  const std::lock_guard lock(mutex);
  EXPECT_THAT(asked, testing::StartsWith("CONNECT drive.example.com:443 HTTP/1.1\r\n"));
}

TEST(Proxy, OverTLSIsAskedOnlyIfItIsTrusted) {
  const auto authority = makeAuthority("Corvane test authority");
  const TemporaryFile authorityFile(authority.pem());
  const auto askWith = [&](Identity identity) {
    const ScriptedServer proxy({std::move(identity)},
                               alwaysAnswer("HTTP/1.1 403 No\r\nContent-Length: 0\r\n\r\n"));
    const ScopedVariable environment("https_proxy", proxy.url("localhost", ""));
    HTTPFixture http({}, authorityFile.path());
    return http.get("https://drive.example.com/");
  };
  EXPECT_THAT(askWith(makeServerIdentity(authority, "localhost")), IsURLError(-1004));
  EXPECT_THAT(askWith(makeServerIdentity(authority, "drive.example.com")), IsURLError(-1202));
  EXPECT_THAT(askWith(makeServerIdentity(makeAuthority("Unknown"), "localhost")), IsURLError(-1202));
}

TEST(Proxy, ThatWantsAnotherPasswordShowsNone) {
  const ScriptedServer proxy(answerAndClose(
      "HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"hunter2\"\r\nContent-Length: 0\r\n\r\n"));
  const ScopedVariable environment("https_proxy", proxyURL(proxy));
  HTTPFixture http;
  const auto answer = http.get("https://drive.example.com/");
  ASSERT_THAT(answer, IsURLError(-1004));
  expectNoPassword(answer);
}

TEST(Proxy, ThatCannotBeReachedOrUsedShowsNoPassword) {
  for (const std::string url : {"http://user:hunter2@127.0.0.1:1", "http://user:hunter2@proxy.invalid:3128",
                                "odd://user:hunter2@127.0.0.1:1", "http://user:hunter2@127.0.0.1:99999999"}) {
    const ScopedVariable environment("https_proxy", url);
    HTTPFixture http;
    const auto answer = http.get("https://drive.example.com/");
    ASSERT_FALSE(answer.isSuccess());
    expectNoPassword(answer);
  }
}

TEST(Proxy, EndlessAnswerToTheTunnelIsCutOff) {
  const ScriptedServer proxy([](ScriptedConnection& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\n");
    connection.sendForEver("X-More: and more\r\n");
  });
  const ScopedVariable environment("https_proxy", proxyURL(proxy));
  HTTPFixture http;
  EXPECT_THAT(http.get("https://drive.example.com/"), IsURLError(-1103));
}

TEST(Proxy, IsAskedForAnotherHostAlsoAfterARequestToLoopback) {
  const ScriptedServer proxy(answerAndClose("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
  const ScopedVariable environment("https_proxy", proxyURL(proxy));
  const ScriptedServer server(alwaysAnswer(httpAnswer("direct")));
  HTTPFixture http;
  EXPECT_THAT(http.get(server.url()), IsAnswer(200, "direct"));
  EXPECT_THAT(http.get("https://drive.example.com/"), IsURLError(-1004));
  EXPECT_THAT(http.get(server.url()), IsAnswer(200, "direct"));
  EXPECT_EQ(proxy.connections(), 1);
}

TEST(Proxy, IsNeverAskedForLoopback) {
  const ScriptedServer proxy(alwaysAnswer(httpAnswer("proxied")));
  const ScopedVariable plain("http_proxy", proxyURL(proxy));
  const ScopedVariable all("all_proxy", proxyURL(proxy));
  const ScriptedServer server(alwaysAnswer(httpAnswer("direct")));
  HTTPFixture http;
  EXPECT_THAT(http.get(server.url()), IsAnswer(200, "direct"));
  EXPECT_THAT(http.get(server.url("localhost", "/")), IsAnswer(200, "direct"));
  EXPECT_EQ(proxy.connections(), 0);
}

}  // namespace
}  // namespace corvane::test
