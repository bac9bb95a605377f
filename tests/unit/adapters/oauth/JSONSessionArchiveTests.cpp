#include "Documents.hpp"
#include "ManualClock.hpp"
#include "ScriptedHTTPClient.hpp"
#include "oauth/JSONSessionArchive.hpp"
#include "oauth/OAuthSession.hpp"
#include "support/ErrorMatchers.hpp"
#include "support/ManualQueue.hpp"

#include <CorvanePlatform/SessionServerMismatchError.hpp>

#include <gmock/gmock.h>

namespace corvane::test {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using ::testing::HasSubstr;

struct ForeignSession final : AuthSession {
  std::optional<std::string> userEmail() const override { return "eve@example.com"; }
  AnyCancellable accessToken(std::optional<Secret>, TokenHandler) override { return {}; }
};

struct JSONSessionArchiveTest : ::testing::Test {
  std::shared_ptr<ScriptedHTTPClient> http = std::make_shared<ScriptedHTTPClient>();
  std::shared_ptr<ManualQueue> pool = std::make_shared<ManualQueue>();
  ManualClock clock;
  GoogleEndpoints google = localGoogle();
  JSONSessionArchive archive{http, pool, clock.clock(), google};

  static GoogleEndpoints localGoogle() {
    GoogleEndpoints endpoints;
    endpoints.token = "https://oauth2.example/token";
    endpoints.drive = "https://drive.example/v3/";
    return endpoints;
  }

  OAuthGrant grant() {
    return {"client \"1\"",
            Secret("secret\xC3\xA9"),
            "https://oauth2.example/token",
            "https://drive.example/v3/",
            Secret("access"),
            clock.wall() + seconds{3600},
            Secret("refresh"),
            {"openid", driveScopeText},
            "ada@example.com",
            "1234"};
  }
  std::shared_ptr<OAuthSession> session() {
    return std::make_shared<OAuthSession>(grant(), http, pool, clock.clock());
  }
  JSONDocument document() { return JSONDocument::parse(textView(archive.encode(*session()))); }

  std::optional<AnyError> decodingError(std::string_view text) {
    return errorOf([&] { archive.decode(dataFromText(text)); });
  }
  void expectDamaged(std::string_view text, const char* what) {
    const auto error = decodingError(text);
    ASSERT_TRUE(error) << text;
    EXPECT_THAT(*error, IsError("Corvane.SessionArchive", 1, HasSubstr(what)));
    EXPECT_THAT(error->localizedDescription(), ::testing::Not(HasSubstr("refresh-token-value")));
  }
};

TEST_F(JSONSessionArchiveTest, ASessionComesBackAsItWas) {
  const auto decoded = std::dynamic_pointer_cast<OAuthSession>(archive.decode(archive.encode(*session())));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->userEmail(), "ada@example.com");
  const auto back = decoded->grant();
  const auto original = grant();
  EXPECT_EQ(back.clientID, original.clientID);
  EXPECT_EQ(back.clientSecret, original.clientSecret);
  EXPECT_EQ(back.tokenEndpoint, original.tokenEndpoint);
  EXPECT_EQ(back.driveAddress, original.driveAddress);
  EXPECT_EQ(back.accessToken, original.accessToken);
  EXPECT_EQ(back.accessTokenExpiry, original.accessTokenExpiry);
  EXPECT_EQ(back.refreshToken, original.refreshToken);
  EXPECT_EQ(back.scopes, original.scopes);
  EXPECT_EQ(back.subject, original.subject);
}

TEST_F(JSONSessionArchiveTest, ItIsOneVersionedObject) {
  EXPECT_EQ(document(), (JSONDocument{{"version", 1},
                                      {"clientID", "client \"1\""},
                                      {"clientSecret", "secret\xC3\xA9"},
                                      {"tokenEndpoint", "https://oauth2.example/token"},
                                      {"driveAddress", "https://drive.example/v3/"},
                                      {"accessToken", "access"},
                                      {"accessTokenExpiry", 1'700'003'600},
                                      {"refreshToken", "refresh"},
                                      {"scopes", {"openid", driveScopeText}},
                                      {"email", "ada@example.com"},
                                      {"subject", "1234"}}));
}

TEST_F(JSONSessionArchiveTest, TheExpiryOfADecodedSessionIsJudgedByTheWallClock) {
  const auto stored = archive.encode(*session());
  clock.setWallBy(hours{2});  // as after a restart
  const auto decoded = archive.decode(stored);
  const auto waiting = decoded->accessToken({}, [](auto) {});
  EXPECT_EQ(http->sent(), 1u);
}

TEST_F(JSONSessionArchiveTest, ADecodedSessionRefreshesWithTheStoredClient) {
  const auto decoded = archive.decode(archive.encode(*session()));
  const auto waiting = decoded->accessToken(Secret("access"), [](auto) {});
  const auto exchange = http->next();
  EXPECT_EQ(exchange->request.url, "https://oauth2.example/token");
  EXPECT_EQ(
      exchange->form(),
      "grant_type=refresh_token&refresh_token=refresh&client_id=client%20%221%22&client_secret=secret%C3%A9");
}

TEST_F(JSONSessionArchiveTest, ASessionWithoutSecretOrAddressComesBack) {
  auto bare = document();
  bare.erase("clientSecret");
  bare.erase("email");
  bare.erase("subject");
  bare["unknown"] = {1, 2};
  EXPECT_EQ(archive.decode(dataFromText(bare.dump()))->userEmail(), std::nullopt);
}

TEST_F(JSONSessionArchiveTest, ANewerVersionIsNamedAsSuch) {
  auto newer = document();
  for (const JSONDocument& version :
       {JSONDocument(2), JSONDocument(std::numeric_limits<std::uint64_t>::max())}) {
    newer["version"] = version;
    const auto error = decodingError(newer.dump());
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, IsError("Corvane.SessionArchive", 2,
                                HasSubstr("The stored session was written by a newer version")));
  }
}

TEST_F(JSONSessionArchiveTest, DamagedArchivesAreNamedAsSuchAndNotQuoted) {
  for (const auto* text :
       {"", "null", "[]", "refresh-token-value", "{\"refreshToken\":\"refresh-token-value", "\xff"})
    expectDamaged(text, "is damaged: it is not a JSON object");
  expectDamaged("{}", "its version is missing");
  for (const JSONDocument& version : {JSONDocument("1"), JSONDocument(1.5), JSONDocument(nullptr)}) {
    auto damaged = document();
    damaged["version"] = version;
    expectDamaged(damaged.dump(), "its version is missing");
  }
  for (const int version : {0, -1}) {
    auto damaged = document();
    damaged["version"] = version;
    expectDamaged(damaged.dump(), "its version is unknown");
  }
}

TEST_F(JSONSessionArchiveTest, EachMemberThatIsNeededHasToBeThereInItsKind) {
  for (const auto* name :
       {"clientID", "tokenEndpoint", "accessToken", "accessTokenExpiry", "refreshToken", "scopes"}) {
    auto damaged = document();
    damaged.erase(name);
    expectDamaged(damaged.dump(), name);
    for (const JSONDocument& value : {JSONDocument(nullptr), JSONDocument(true), JSONDocument(""),
                                      JSONDocument::object(), JSONDocument{{"a", 1}}, JSONDocument{1, 2}}) {
      damaged[name] = value;
      expectDamaged(damaged.dump(), name);
    }
  }
}

TEST_F(JSONSessionArchiveTest, AbsurdTimesAndEndpointsAreDamage) {
  for (const JSONDocument& time :
       {JSONDocument(std::numeric_limits<std::int64_t>::min()),
        JSONDocument(std::numeric_limits<std::uint64_t>::max()), JSONDocument(1e18)}) {
    auto damaged = document();
    damaged["accessTokenExpiry"] = time;
    expectDamaged(damaged.dump(), "accessTokenExpiry is not a time");
  }
  for (const std::string name : {"tokenEndpoint", "driveAddress"}) {
    auto damaged = document();
    damaged[name] = "refresh-token-value";
    expectDamaged(damaged.dump(), (name + " is not a URL").c_str());
  }
}

TEST_F(JSONSessionArchiveTest, ADriveAddressOfAnotherKindIsDamage) {
  for (const JSONDocument& value : {JSONDocument(nullptr), JSONDocument(""), JSONDocument(1),
                                    JSONDocument::array({"https://a/"})}) {
    auto damaged = document();
    damaged["driveAddress"] = value;
    expectDamaged(damaged.dump(), "driveAddress is missing");
  }
}

struct SessionServers : JSONSessionArchiveTest {
  /// The servers that the error names, "session's|configured", or nothing when the session comes
  /// back.
  std::optional<std::string> mismatch(const std::string& stored,
                                      const GoogleEndpoints& configured) {
    const JSONSessionArchive other(http, pool, clock.clock(), configured);
    const auto error = errorOf([&] { other.decode(dataFromText(stored)); });
    if (!error) return std::nullopt;
    const auto typed = error->as<SessionServerMismatchError>();
    if (!typed) return error->localizedDescription();
    EXPECT_THAT(*error, IsError("Corvane.SessionArchive", 4,
                                HasSubstr("this session is for " + typed->sessionServer() +
                                          ", but this program is set up for " +
                                          typed->configuredServer() + ".")));
    return typed->sessionServer() + "|" + typed->configuredServer();
  }
};

TEST_F(SessionServers, ATokenEndpointOnAnotherHostIsRefused) {
  auto configured = google;
  configured.token = "http://127.0.0.1:4711/token";
  EXPECT_EQ(mismatch(document().dump(), configured), "oauth2.example|127.0.0.1:4711");
  configured.token = "https://oauth2.example:8443/token";
  EXPECT_EQ(mismatch(document().dump(), configured), "oauth2.example|oauth2.example:8443");
}

TEST_F(SessionServers, ADriveOnAnotherHostIsRefused) {
  auto configured = google;
  configured.drive = "http://127.0.0.1:4711/v3/";
  EXPECT_EQ(mismatch(document().dump(), configured), "drive.example|127.0.0.1:4711");
}

TEST_F(SessionServers, AnotherSchemeOrPathIsRefusedAndShownWithoutAQuery) {
  auto configured = google;
  configured.drive = "http://drive.example/v3/";
  EXPECT_EQ(mismatch(document().dump(), configured),
            "https://drive.example/v3/|http://drive.example/v3/");
  auto stored = document();
  stored["tokenEndpoint"] = "https://eve:s3cret@oauth2.example/other?key=s3cret";
  EXPECT_EQ(mismatch(stored.dump(), google),
            "https://oauth2.example/other|https://oauth2.example/token");
  stored["tokenEndpoint"] = "https://OAuth2.example/Token";
  EXPECT_EQ(mismatch(stored.dump(), google),
            "https://OAuth2.example/Token|https://oauth2.example/token");
}

TEST_F(SessionServers, AnotherSpellingOfTheSameAddressesIsAccepted) {
  for (const auto* token : {"HTTPS://OAuth2.EXAMPLE/token", "https://oauth2.example:443/token",
                            "https://oauth2.example:/token", "https://oauth2.example/token/"})
    for (const auto* drive : {"https://drive.example/v3", "https://Drive.Example:443/v3/"}) {
      auto configured = google;
      configured.token = token;
      configured.drive = drive;
      EXPECT_EQ(mismatch(document().dump(), configured), std::nullopt) << token << " " << drive;
    }
}

TEST_F(SessionServers, AnotherPortOfLoopbackIsAnotherServer) {
  auto local = document();
  local["tokenEndpoint"] = GoogleEndpoints::at("http://127.0.0.1:80").token;
  local["driveAddress"] = GoogleEndpoints::at("http://127.0.0.1:80").drive;
  EXPECT_EQ(mismatch(local.dump(), GoogleEndpoints::at("http://127.0.0.1")), std::nullopt);
  EXPECT_EQ(mismatch(local.dump(), GoogleEndpoints::at("http://127.0.0.1:443")),
            "127.0.0.1:80|127.0.0.1:443");
}

TEST_F(SessionServers, AnArchiveWithoutADriveAddressCountsAsGooglesOwn) {
  auto older = document();
  older.erase("driveAddress");
  older["tokenEndpoint"] = GoogleEndpoints().token;
  EXPECT_EQ(mismatch(older.dump(), {}), std::nullopt);
  auto configured = google;
  configured.token = GoogleEndpoints().token;
  EXPECT_EQ(mismatch(older.dump(), configured), "www.googleapis.com|drive.example");
  older["tokenEndpoint"] = google.token;
  EXPECT_EQ(mismatch(older.dump(), google), "www.googleapis.com|drive.example");
}

TEST_F(JSONSessionArchiveTest, ASessionOfAnotherMakeCannotBeStored) {
  const auto error = errorOf([&] { archive.encode(ForeignSession()); });
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, IsError("Corvane.SessionArchive", 3, HasSubstr("Only sessions made by this platform")));
}

}  // namespace
}  // namespace corvane::test
