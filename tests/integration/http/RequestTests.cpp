#include "HTTPFixture.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// Keeps what was asked.
class Journal {
 public:
  ScriptedServer::Script script() {
    return [this](ScriptedConnection& connection) {
      for (auto request = connection.readRequest(); !request.empty(); request = connection.readRequest()) {
        {
          const std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        connection.send(request.starts_with("HEAD ") ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"
                                                     : httpAnswer("ok"));
      }
    };
  }
  std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

TEST(Request, SaysWhoAsksAndWhatItTakes) {
  Journal journal;
  const ScriptedServer server(journal.script());
  HTTPFixture http;
  auto request = makeRequest("GET", server.url("/drive/v3/files?fields=*&pageToken=a%20b"));
  request.bearer = Secret("ya29.token");
  request.headers.emplace_back("X-Empty", "");
  ASSERT_THAT(http.perform(std::move(request)), IsAnswer(200, "ok"));

  const auto sent = journal.requests().at(0);
  EXPECT_THAT(sent, StartsWith("GET /drive/v3/files?fields=*&pageToken=a%20b HTTP/1.1\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nAuthorization: Bearer ya29.token\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nUser-Agent: Corvane/test (gzip)\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nAccept-Encoding: gzip\r\n"));
  EXPECT_THAT(sent, HasSubstr("\r\nX-Empty:\r\n"));
  EXPECT_THAT(sent, Not(HasSubstr("Content-Type")));
}

TEST(Request, WritesCarryTheirBodyAndExpectNothing) {
  Journal journal;
  const ScriptedServer server(journal.script());
  HTTPFixture http;
  const std::string large(1 << 20, 'b');  // libcurl's own Expect begins here
  ASSERT_THAT(http.perform(makeRequest("PATCH", server.url(), R"({"trashed":true})")), IsAnswer(200, "ok"));
  ASSERT_THAT(http.perform(makeRequest("POST", server.url(), large)), IsAnswer(200, "ok"));
  ASSERT_THAT(http.perform(makeRequest("POST", server.url())), IsAnswer(200, "ok"));
  ASSERT_THAT(http.perform(makeRequest("DELETE", server.url())), IsAnswer(200, "ok"));

  const auto sent = journal.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_THAT(sent[0], StartsWith("PATCH / HTTP/1.1\r\n"));
  EXPECT_THAT(sent[0], HasSubstr("\r\nContent-Type: application/json\r\n"));
  EXPECT_TRUE(sent[0].ends_with("\r\n\r\n{\"trashed\":true}"));
  EXPECT_TRUE(sent[1].ends_with(large));
  EXPECT_THAT(sent[2], HasSubstr("\r\nContent-Length: 0\r\n"));
  EXPECT_THAT(sent[2], Not(HasSubstr("Content-Type")));
  EXPECT_THAT(sent[3], StartsWith("DELETE / HTTP/1.1\r\n"));
  for (const auto& request : sent) EXPECT_THAT(request, Not(HasSubstr("Expect")));
}

TEST(Request, AsksForPathAndQueryAsTheyStandInItsURL) {
  Journal journal;
  const ScriptedServer server(journal.script());
  HTTPFixture http;
  const auto asked = [&](const std::string& rest) {
    EXPECT_THAT(http.get(server.url(rest)), IsAnswer(200, "ok"));
    const auto request = journal.requests().back();
    return request.substr(0, request.find("\r\n"));
  };
  EXPECT_EQ(asked(""), "GET / HTTP/1.1");
  EXPECT_EQ(asked("?a=b"), "GET /?a=b HTTP/1.1");
  EXPECT_EQ(asked("/a%2Fb/c?d=/e?f&g=%20#fragment"), "GET /a%2Fb/c?d=/e?f&g=%20 HTTP/1.1");
  EXPECT_EQ(asked("/%2E%2E/a:b@c"), "GET /%2E%2E/a:b@c HTTP/1.1");
}

TEST(Request, GoesToItsOwnServerHoweverManyThereAre) {
  HTTPFixture http;
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  for (int i = 0; i < 6; ++i)
    servers.push_back(std::make_unique<ScriptedServer>(alwaysAnswer(httpAnswer(std::to_string(i)))));
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < servers.size(); ++i)
      EXPECT_THAT(http.get(servers[i]->url()), IsAnswer(200, std::to_string(i)));
}

/// Requests that differ in all that a request can differ in.
std::vector<HTTPRequest> requestsOfEveryKind(const ScriptedServer& server) {
  std::vector<HTTPRequest> requests;
  requests.push_back(makeRequest("GET", server.url("/plain")));
  requests.push_back(makeRequest("GET", server.url("/signed?a=b")));
  requests.back().bearer = Secret("ya29.token");
  requests.push_back(makeRequest("GET", server.url("/headers")));
  requests.back().headers.emplace_back("X-Header", "value");
  requests.back().headers.emplace_back("X-Empty", "");
  requests.push_back(makeRequest("HEAD", server.url("/head")));
  requests.push_back(makeRequest("POST", server.url("/post"), "a body"));
  requests.push_back(makeRequest("POST", server.url("/post-of-nothing")));
  requests.push_back(makeRequest("PATCH", server.url("/patch"), R"({"trashed":true})"));
  requests.push_back(makeRequest("DELETE", server.url("localhost", "/delete")));
  requests.push_back(makeRequest("GET", server.url("/get-with-a-body"), "body"));
  return requests;
}

TEST(Request, LeavesNothingOfItselfToTheNextOneWhoseverThatIs) {
  Journal journal;
  const ScriptedServer server(journal.script());
  const auto requests = requestsOfEveryKind(server);
  for (const auto& request : requests) {
    HTTPFixture fresh;
    ASSERT_TRUE(fresh.perform(request).isSuccess());
  }
  const auto alone = journal.requests();
  ASSERT_EQ(alone.size(), requests.size());

  for (std::size_t before = 0; before < requests.size(); ++before) {
    for (std::size_t after = 0; after < requests.size(); ++after) {
      HTTPFixture http;
      const auto other = http.network.makeClient();
      ASSERT_TRUE(http.perform(requests[before]).isSuccess());
      ASSERT_TRUE(http.perform(requests[after]).isSuccess());
      EXPECT_EQ(journal.requests().back(), alone[after]) << "after " << requests[before].url;
      ASSERT_TRUE(HTTPFixture::perform(*other, requests[after]).isSuccess());
      EXPECT_EQ(journal.requests().back(), alone[after])
          << "of another client, after " << requests[before].url;
    }
  }
}

struct RefusedRequest {
  std::string name;
  std::string method;
  std::string url;
  std::pair<std::string, std::string> header;
  std::string bearer;
  std::int64_t code;
  std::string says;
};

const RefusedRequest refusedRequests[] = {
    {"PlainHTTPToAName", "GET", "http://www.example.com/?s3cret", {"A", "b"}, "s3cret", -1002, "plain http"},
    {"PlainHTTPToAPublicAddress", "GET", "http://192.0.2.1/", {"A", "b"}, "s3cret", -1002, "plain http"},
    {"PlainHTTPToANameThatBeginsLikeLoopback",
     "GET",
     "http://127.0.0.1.example.com/",
     {"A", "b"},
     "s3cret",
     -1002,
     "plain http"},
    {"PlainHTTPToASubdomainOfLocalhost",
     "GET",
     "http://evil.localhost/",
     {"A", "b"},
     "s3cret",
     -1002,
     "plain http"},
    {"PlainHTTPToAMappedAddress",
     "GET",
     "http://[::ffff:192.0.2.1]/",
     {"A", "b"},
     "s3cret",
     -1002,
     "plain http"},
    {"UserBeforeTheHost", "GET", "http://localhost:s3cret@192.0.2.1/", {"A", "b"}, "", -1002, "user name"},
    {"OtherScheme", "GET", "file:///etc/passwd", {"A", "b"}, "", -1002, "https"},
    {"NoURL", "GET", "not a url at all", {"A", "b"}, "", -1000, "URL"},
    {"EmptyURL", "GET", "", {"A", "b"}, "", -1000, "URL"},
    {"LineBreakInTheURL", "GET", "https://example.com/a\r\nHost: s3cret", {"A", "b"}, "", -1000, "URL"},
    {"BlankInTheURL", "GET", "https://example.com/?s3cret HTTP/1.1", {"A", "b"}, "", -1000, "URL"},
    {"ZeroInTheURL", "GET", std::string("https://example.com/\0s3cret", 27), {"A", "b"}, "", -1000, "URL"},
    {"TooLongAnURL",
     "GET",
     "https://example.com/s3cret" + std::string(std::size_t{512} * 1024, 'x'),
     {"A", "b"},
     "",
     -1000,
     "too long"},
    {"UserBeforeTheHostWithoutAPath",
     "GET",
     "https://s3cret@example.com?a/b",
     {"A", "b"},
     "",
     -1002,
     "user name"},
    {"HostMissing", "GET", "https:///s3cret", {"A", "b"}, "", -1000, "URL"},
    {"LineBreakInAHeader", "GET", "https://example.com/", {"A", "b\r\nHost: s3cret"}, "", -1000, "header"},
    {"LineBreakInAHeaderName", "GET", "https://example.com/", {"A\n", "s3cret"}, "", -1000, "header"},
    {"LineBreakInTheToken", "GET", "https://example.com/", {"A", "b"}, "s3cret\r\nA: b", -1000, "token"},
    {"SpaceInTheMethod", "GET /s3cret", "https://example.com/", {"A", "b"}, "", -1000, "method"},
};

class RefusedRequests : public testing::TestWithParam<RefusedRequest> {};

TEST_P(RefusedRequests, NeverLeave) {
  const auto& refused = GetParam();
  HTTPFixture http;
  auto request = makeRequest(refused.method, refused.url);
  request.headers.push_back(refused.header);
  request.bearer = Secret(refused.bearer);
  const auto answer = http.perform(std::move(request));
  ASSERT_THAT(answer, IsURLError(refused.code));
  EXPECT_THAT(answer.error().localizedDescription(), HasSubstr(refused.says));
  EXPECT_THAT(answer.error().localizedDescription(), Not(HasSubstr("s3cret")));
}

INSTANTIATE_TEST_SUITE_P(, RefusedRequests, testing::ValuesIn(refusedRequests),
                         [](const auto& test) { return test.param.name; });

TEST(Request, PlainHTTPMayGoToLoopback) {
  const ScriptedServer server(alwaysAnswer(httpAnswer("ok")));
  HTTPFixture http;
  EXPECT_THAT(http.get(server.url("localhost", "/")), IsAnswer(200, "ok"));
  EXPECT_THAT(http.get(server.url("127.0.0.1", "/")), IsAnswer(200, "ok"));
}

}  // namespace
}  // namespace corvane::test
