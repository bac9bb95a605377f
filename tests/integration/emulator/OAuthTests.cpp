#include <gmock/gmock.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <atomic>
#include <map>
#include <regex>

#include "EmulatorFixture.hpp"

namespace corvane::tests {
namespace {

using emulator::Consent;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view drive = "https://www.googleapis.com/auth/drive";
const std::string bob = "bob@example.com";
// The pair of RFC 7636, appendix B.
const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
const std::string redirect = "http://127.0.0.1:4711/callback";

using Fields = std::map<std::string, std::string>;

std::string query(const Fields& fields) {
  std::string text;
  for (const auto& [name, value] : fields) {
    text += (text.empty() ? "" : "&") + name + "=" + percentEncoded(value);
  }
  return text;
}

std::string decoded(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

Fields parametersOf(const std::string& location) {
  Fields fields;
  const std::string text = location.substr(location.find('?') + 1);
  const std::regex pair("([^&=]+)=([^&]*)");
  for (std::sregex_iterator i(text.begin(), text.end(), pair), end; i != end; ++i) {
    fields[(*i)[1]] = decoded((*i)[2]);
  }
  return fields;
}

std::string fromBase64URL(const std::string& text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes;
  unsigned bits = 0;
  unsigned count = 0;
  for (const char c : text) {
    bits = (bits << 6U) | static_cast<unsigned>(alphabet.find(c));
    count += 6;
    if (count >= 8) bytes += static_cast<char>((bits >> (count -= 8)) & 255U);
  }
  return bytes;
}

json claimsOf(const json& issued) {
  const std::string idToken = issued["id_token"];
  const auto first = idToken.find('.');
  return json::parse(fromBase64URL(idToken.substr(first + 1, idToken.rfind('.') - first - 1)));
}

/// A clock that only the test moves.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> seconds =
      std::make_shared<std::atomic<std::int64_t>>(1'700'000'000);
  std::chrono::system_clock::time_point operator()() const {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds->load()));
  }
};

class EmulatedOAuth : public EmulatorTest {
 protected:
  explicit EmulatedOAuth(ManualClock given = {})
      : EmulatorTest({.accounts = {{.email = ada, .files = 3}, {.email = bob, .files = 3}}, .clock = given}),
        clock(given) {}

  static Fields authorization() {
    return {{"client_id", "corvane-demo-client"},
            {"redirect_uri", redirect},
            {"response_type", "code"},
            {"scope", "openid email " + std::string(drive)},
            {"state", "a state"},
            {"nonce", "a nonce"},
            {"code_challenge", challenge},
            {"code_challenge_method", "S256"}};
  }
  HTTPAnswer authorize(const Fields& fields) { return connect().get("/o/oauth2/v2/auth?" + query(fields)); }
  Fields callback(const Fields& fields = authorization()) {
    const auto answer = authorize(fields);
    EXPECT_EQ(answer.status, 302) << answer.body;
    EXPECT_THAT(answer.header("Location"), testing::StartsWith(redirect + "?"));
    return parametersOf(answer.header("Location"));
  }

  static Fields exchange(const std::string& code) {
    return {{"grant_type", "authorization_code"}, {"code", code},
            {"redirect_uri", redirect},           {"code_verifier", verifier},
            {"client_id", "corvane-demo-client"}, {"client_secret", "corvane-demo-secret"}};
  }
  static Fields refresh(const std::string& token) {
    return {{"grant_type", "refresh_token"},
            {"refresh_token", token},
            {"client_id", "corvane-demo-client"},
            {"client_secret", "corvane-demo-secret"}};
  }
  HTTPAnswer post(const std::string& path, const Fields& fields) {
    return connect().postForm(path, {fields.begin(), fields.end()});
  }
  json tokens(const Fields& fields) {
    const auto answer = post("/token", fields);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::parse(answer.body);
  }
  /// Status and error, as in "400 invalid_grant".
  std::string refusal(const Fields& fields, const std::string& path = "/token") {
    const auto answer = post(path, fields);
    return std::to_string(answer.status) + " " + json::parse(answer.body).value("error", "none");
  }
  int aboutStatus(const std::string& token) {
    return connect().get("/drive/v3/about?fields=kind", {{"Authorization", "Bearer " + token}}).status;
  }

  ManualClock clock;
};

Fields with(Fields fields, const std::string& name, const std::string& value) {
  fields[name] = value;
  return fields;
}

Fields without(Fields fields, const std::string& name) {
  fields.erase(name);
  return fields;
}

TEST_F(EmulatedOAuth, SignsInWithPKCEAndTellsWhoItIs) {
  const auto answered = callback();
  EXPECT_EQ(answered.at("state"), "a state");
  EXPECT_EQ(answered.at("iss"), "https://accounts.google.com");
  const auto issued = tokens(exchange(answered.at("code")));
  EXPECT_EQ(issued["token_type"], "Bearer");
  EXPECT_EQ(issued["expires_in"], 3599);
  EXPECT_THAT(issued["scope"].get<std::string>(), HasSubstr(drive));
  EXPECT_TRUE(issued.contains("refresh_token"));
  EXPECT_EQ(aboutStatus(issued["access_token"]), 200);

  const auto claims = claimsOf(issued);
  EXPECT_EQ(claims["iss"], "https://accounts.google.com");
  EXPECT_EQ(claims["aud"], "corvane-demo-client");
  EXPECT_EQ(claims["sub"], server.subject(ada));
  EXPECT_EQ(claims["email"], ada);
  EXPECT_EQ(claims["email_verified"], true);
  EXPECT_EQ(claims["nonce"], "a nonce");
  EXPECT_EQ(claims["iat"], clock.seconds->load());
  EXPECT_EQ(claims["exp"], clock.seconds->load() + 3599);
}

TEST_F(EmulatedOAuth, PublishesTheKeyThatItsIdTokensAreSignedWith) {
  const std::string idToken = tokens(exchange(callback().at("code")))["id_token"];
  const auto key = json::parse(connect().get("/oauth2/v3/certs").body)["keys"][0];
  const auto number = [&key](const char* name) {
    const auto bytes = fromBase64URL(key[name]);
    return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                     nullptr);
  };
  auto* n = number("n");
  auto* e = number("e");
  auto* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
  auto* parameters = OSSL_PARAM_BLD_to_param(builder);
  auto* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* publicKey = nullptr;
  EVP_PKEY_fromdata_init(context);
  EVP_PKEY_fromdata(context, &publicKey, EVP_PKEY_PUBLIC_KEY, parameters);
  auto* digest = EVP_MD_CTX_new();
  const auto text = idToken.substr(0, idToken.rfind('.'));
  const auto signature = fromBase64URL(idToken.substr(text.size() + 1));
  EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, publicKey);
  EXPECT_EQ(
      EVP_DigestVerify(digest, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()),
      1);
  EVP_MD_CTX_free(digest);
  EVP_PKEY_free(publicKey);
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(parameters);
  OSSL_PARAM_BLD_free(builder);
  BN_free(n);
  BN_free(e);
}

TEST_F(EmulatedOAuth, ShowsAnErrorPageInsteadOfRedirectingWhenTheRequestIsWrong) {
  const std::vector<std::pair<Fields, int>> wrong = {
      {without(authorization(), "state"), 400},
      {without(authorization(), "code_challenge"), 400},
      {without(authorization(), "redirect_uri"), 400},
      {with(authorization(), "client_id", "stranger"), 401},
      {with(authorization(), "response_type", "token"), 400},
      {with(authorization(), "code_challenge_method", "plain"), 400},
      {with(authorization(), "code_challenge", "short"), 400},
      {with(authorization(), "scope", std::string(drive)), 400},
      {with(authorization(), "scope", "openid https://www.googleapis.com/auth/everything"), 400},
      {with(authorization(), "prompt", "maybe"), 400},
      {with(authorization(), "access_type", "always"), 400},
      {with(authorization(), "surprise", "1"), 400},
      {with(authorization(), "login_hint", "nobody@example.com"), 400}};
  for (const auto& [fields, status] : wrong) {
    const auto answer = authorize(fields);
    EXPECT_EQ(answer.status, status) << query(fields);
    EXPECT_EQ(answer.header("Location"), "");
    EXPECT_THAT(answer.header("Content-Type"), HasSubstr("text/html"));
  }
  EXPECT_EQ(connect().get("/o/oauth2/v2/auth?" + query(authorization()) + "&state=twice").status, 400);
}

TEST_F(EmulatedOAuth, RedirectsToLoopbackAddressesOnly) {
  for (const auto* uri :
       {"https://127.0.0.1:4711/", "http://localhost:4711/", "http://127.0.0.1/", "http://127.0.0.1:0/",
        "http://127.0.0.1:70000/", "http://127.0.0.1:4711.example.com/", "http://127.0.0.1:4711@example.com/",
        "http://127.0.0.1:4711/?a=b", "http://127.0.0.1:4711/#x", "urn:ietf:wg:oauth:2.0:oob",
        "app:/callback"}) {
    EXPECT_EQ(authorize(with(authorization(), "redirect_uri", uri)).status, 400) << uri;
  }
  EXPECT_EQ(authorize(with(authorization(), "redirect_uri", "http://[::1]:4711/x")).status, 302);
  EXPECT_EQ(authorize(with(authorization(), "redirect_uri", "http://127.0.0.1:4711")).status, 302);
}

TEST_F(EmulatedOAuth, RefusesAMissingOrWrongVerifier) {
  EXPECT_EQ(refusal(without(exchange(callback().at("code")), "code_verifier")), "400 invalid_grant");
  EXPECT_EQ(refusal(with(exchange(callback().at("code")), "code_verifier", std::string(43, 'x'))),
            "400 invalid_grant");
  EXPECT_EQ(refusal(with(exchange(callback().at("code")), "code_verifier", challenge)), "400 invalid_grant");
}

TEST_F(EmulatedOAuth, RefusesAnotherRedirectThanTheOneAuthorized) {
  EXPECT_EQ(refusal(with(exchange(callback().at("code")), "redirect_uri", redirect + "/")),
            "400 redirect_uri_mismatch");
}

TEST_F(EmulatedOAuth, RefusesAStrangersClientIdOrSecret) {
  const auto code = callback().at("code");
  EXPECT_EQ(refusal(with(exchange(code), "client_id", "stranger")), "401 invalid_client");
  EXPECT_EQ(refusal(with(exchange(code), "client_secret", "guess")), "401 invalid_client");
  EXPECT_EQ(refusal(without(exchange(code), "client_secret")), "400 invalid_request");
  EXPECT_TRUE(tokens(exchange(code)).contains("access_token"));
}

TEST_F(EmulatedOAuth, TakesACodeOnceAndRevokesWhatItGaveWhenItComesAgain) {
  const auto code = callback().at("code");
  const auto issued = tokens(exchange(code));
  EXPECT_EQ(refusal(exchange(code)), "400 invalid_grant");
  EXPECT_EQ(aboutStatus(issued["access_token"]), 401);
  EXPECT_EQ(refusal(refresh(issued["refresh_token"])), "400 invalid_grant");
}

TEST_F(EmulatedOAuth, ForgetsACodeAfterTenMinutes) {
  const auto code = callback().at("code");
  *clock.seconds += 600;
  EXPECT_EQ(refusal(exchange(code)), "400 invalid_grant");
}

TEST_F(EmulatedOAuth, RefreshesAnExpiredAccessToken) {
  const auto issued = tokens(exchange(callback().at("code")));
  *clock.seconds += 3598;
  EXPECT_EQ(aboutStatus(issued["access_token"]), 200);
  *clock.seconds += 1;
  EXPECT_EQ(aboutStatus(issued["access_token"]), 401);
  const auto fresh = tokens(refresh(issued["refresh_token"]));
  EXPECT_NE(fresh["access_token"], issued["access_token"]);
  EXPECT_FALSE(fresh.contains("refresh_token"));
  EXPECT_EQ(aboutStatus(fresh["access_token"]), 200);
}

TEST_F(EmulatedOAuth, RefusesFormsThatAreNoForms) {
  const auto body = query(refresh("x"));
  EXPECT_EQ(connect().send("POST", "/token", {{"Content-Type", "application/json"}}, "{}").status, 400);
  EXPECT_EQ(connect().send("POST", "/token", {}, body).status, 400);
  EXPECT_EQ(connect().get("/token?" + body).status, 404);
  const HTTPHeaders form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  EXPECT_EQ(connect().send("POST", "/token?a=b", form, body).status, 400);
  EXPECT_EQ(connect().send("POST", "/token", form, body + "&grant_type=refresh_token").status, 400);
  EXPECT_EQ(refusal(with(refresh("x"), "surprise", "1")), "400 invalid_request");
  EXPECT_EQ(refusal(with(refresh("x"), "code", "1")), "400 invalid_request");
  EXPECT_EQ(refusal(with(refresh("x"), "grant_type", "password")), "400 unsupported_grant_type");
  EXPECT_EQ(refusal(refresh("1//0unknown")), "400 invalid_grant");
}

TEST_F(EmulatedOAuth, RevokesTheWholeGrantByEitherToken) {
  for (const auto* which : {"access_token", "refresh_token"}) {
    const auto issued = tokens(exchange(callback().at("code")));
    const Fields form = {{"token", issued[which]}};
    EXPECT_EQ(post("/revoke", form).status, 200);
    EXPECT_EQ(aboutStatus(issued["access_token"]), 401);
    EXPECT_EQ(refusal(refresh(issued["refresh_token"])), "400 invalid_grant");
    EXPECT_EQ(refusal(form, "/revoke"), "400 invalid_token");
  }
  EXPECT_EQ(connect().get("/revoke?token=x").status, 404);
}

TEST_F(EmulatedOAuth, KillsEveryGrantWhenTheTestSaysSo) {
  const auto issued = tokens(exchange(callback().at("code")));
  server.revokeAll();
  EXPECT_EQ(aboutStatus(issued["access_token"]), 401);
  EXPECT_EQ(refusal(refresh(issued["refresh_token"])), "400 invalid_grant");
}

TEST_F(EmulatedOAuth, TellsUserinfoToTheBearerOnly) {
  const auto issued = tokens(exchange(callback().at("code")));
  const auto answer =
      connect().get("/userinfo", {{"Authorization", "Bearer " + issued["access_token"].get<std::string>()}});
  EXPECT_EQ(json::parse(answer.body)["email"], ada);
  EXPECT_EQ(json::parse(answer.body)["sub"], server.subject(ada));
  EXPECT_EQ(connect().get("/userinfo").status, 401);
}

TEST_F(EmulatedOAuth, DeniesWhenToldSo) {
  server.setConsent(Consent::Deny);
  const auto answered = callback();
  EXPECT_EQ(answered.at("error"), "access_denied");
  EXPECT_EQ(answered.at("state"), "a state");
  EXPECT_FALSE(answered.contains("code"));
}

TEST_F(EmulatedOAuth, GrantsEverythingButDriveWhenPartial) {
  server.setConsent(Consent::Partial);
  const auto issued = tokens(exchange(callback().at("code")));
  EXPECT_THAT(issued["scope"].get<std::string>(), Not(HasSubstr("drive")));
  EXPECT_EQ(aboutStatus(issued["access_token"]), 403);
}

TEST_F(EmulatedOAuth, TakesTheAccountOfTheHintThenOfTheTestThenTheFirst) {
  const auto whose = [this](const Fields& fields) {
    const auto token = tokens(exchange(callback(fields).at("code")))["access_token"].get<std::string>();
    const auto about =
        connect().get("/drive/v3/about?fields=user/emailAddress", {{"Authorization", "Bearer " + token}});
    return json::parse(about.body)["user"]["emailAddress"];
  };
  EXPECT_EQ(whose(authorization()), ada);
  EXPECT_EQ(whose(with(authorization(), "login_hint", bob)), bob);
  server.setConsent(Consent::Allow, bob);
  EXPECT_EQ(whose(authorization()), bob);
  EXPECT_EQ(whose(with(authorization(), "login_hint", ada)), ada);
}

TEST_F(EmulatedOAuth, ChangesTheClaimsOfAnIdTokenWhenTheTestSaysSo) {
  server.setIDTokenClaims(R"({"nonce":null,"aud":"stranger"})");
  const auto claims = claimsOf(tokens(exchange(callback().at("code"))));
  EXPECT_FALSE(claims.contains("nonce"));
  EXPECT_EQ(claims["aud"], "stranger");
  EXPECT_EQ(claims["sub"], server.subject(ada));
  server.setIDTokenClaims("{}");
  EXPECT_EQ(claimsOf(tokens(exchange(callback().at("code"))))["aud"], "corvane-demo-client");
  EXPECT_THROW(server.setIDTokenClaims("nonce"), std::invalid_argument);
}

TEST(AnEmulatorThatRotates, GivesANewRefreshTokenForTheOldOne) {
  Emulator server({.rotateRefreshTokens = true});
  server.start();
  const auto refresh = [&server](const std::string& token) {
    return HTTPClient(server.port())
        .postForm("/token", {{"grant_type", "refresh_token"},
                             {"refresh_token", token},
                             {"client_id", "corvane-demo-client"},
                             {"client_secret", "corvane-demo-secret"}});
  };
  const auto first = server.issueSession(ada).refreshToken;
  const std::string second = json::parse(refresh(first).body)["refresh_token"];
  EXPECT_EQ(refresh(first).status, 400);
  EXPECT_EQ(refresh(second).status, 200);
}

class EmulatedConsentPage : public EmulatedOAuth {
 protected:
  EmulatedConsentPage() { server.setConsent(Consent::Ask); }

  static std::string requestID(const std::string& page) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(page, match, std::regex("name=\"request\" value=\"([^\"]+)\"")));
    return match[1];
  }
};

TEST_F(EmulatedConsentPage, ListsAccountsTheDriveBoxAndTwoDecisions) {
  const auto answer = authorize(with(authorization(), "login_hint", bob));
  EXPECT_EQ(answer.status, 200);
  for (const auto* part :
       {"id=\"allow\"", "id=\"drive\"", "id=\"deny\"", "name=\"account\"", "<label for="}) {
    EXPECT_THAT(answer.body, HasSubstr(part));
  }
  EXPECT_THAT(answer.body, HasSubstr("value=\"" + bob + "\" required checked"));
  EXPECT_THAT(answer.body, HasSubstr("value=\"" + ada + "\" required>"));
}

TEST_F(EmulatedConsentPage, RedirectsAsDecidedOnce) {
  const auto id = requestID(authorize(authorization()).body);
  const Fields form = {{"request", id}, {"account", bob}, {"drive", "granted"}, {"decision", "allow"}};
  const auto answer = post("/o/oauth2/v2/auth", form);
  EXPECT_EQ(answer.status, 302);
  const auto issued = tokens(exchange(parametersOf(answer.header("Location")).at("code")));
  EXPECT_EQ(aboutStatus(issued["access_token"]), 200);
  EXPECT_EQ(post("/o/oauth2/v2/auth", form).status, 400);
}

TEST_F(EmulatedConsentPage, GivesTheOtherDecisionsTheirMeaning) {
  const auto decide = [this](const std::string& decision) {
    const auto id = requestID(authorize(authorization()).body);
    return post("/o/oauth2/v2/auth", {{"request", id}, {"account", ada}, {"decision", decision}});
  };
  EXPECT_THAT(decide("deny").header("Location"), HasSubstr("error=access_denied"));
  EXPECT_THAT(decide("allow").header("Location"), Not(HasSubstr("drive")));
  EXPECT_EQ(decide("perhaps").status, 400);
}

TEST_F(EmulatedConsentPage, RefusesAnAccountThatDoesNotExist) {
  const auto id = requestID(authorize(authorization()).body);
  EXPECT_EQ(
      post("/o/oauth2/v2/auth", {{"request", id}, {"account", "eve@example.com"}, {"decision", "allow"}})
          .status,
      400);
}

}  // namespace
}  // namespace corvane::tests
