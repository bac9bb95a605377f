#include "Failure.hpp"
#include "Options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::cli::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

std::variant<Options, InfoText> parsed(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "corvane");
  return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

template <class Command>
std::pair<GlobalOptions, Command> command(const std::vector<const char*>& arguments) {
  auto options = std::get<Options>(parsed(arguments));
  return {options.global, std::get<Command>(options.command)};
}

std::string refusal(const std::vector<const char*>& arguments) {
  try {
    parsed(arguments);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.exitCode, ExitCode::usage);
    EXPECT_THAT(failure.remedy, HasSubstr("--help"));
    return failure.headline;
  }
  return "accepted";
}

std::string refusalWithAdvice(const std::vector<const char*>& arguments) {
  try {
    parsed(arguments);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.exitCode, ExitCode::usage);
    return failure.headline + " " + failure.remedy;
  }
  return "accepted";
}

TEST(Options, DefaultsAreQuietAndForPeople) {
  const auto [global, accounts] = command<AccountsOptions>({"accounts"});
  EXPECT_FALSE(global.json);
  EXPECT_TRUE(global.progress);
  EXPECT_EQ(global.color, ColorChoice::automatic);
  EXPECT_EQ(global.logLevel, LogLevel::off);
  EXPECT_EQ(global.google, "");
  EXPECT_EQ(global.keychain, KeychainBackend::secretService);
}

TEST(Options, GlobalOptionsStandBeforeOrAfterTheCommand) {
  for (const std::vector<const char*>& line :
       {std::vector<const char*>{"--json", "--google", "http://127.0.0.1:1", "--color", "never",
                                 "--no-progress", "--log-level", "verbose", "--keychain", "file", "ls"},
        {"ls", "--json", "--google", "http://127.0.0.1:1", "--color", "never", "--no-progress", "--log-level",
         "verbose", "--keychain", "file"}}) {
    const auto [global, ls] = command<LsOptions>(line);
    EXPECT_TRUE(global.json);
    EXPECT_EQ(global.google, "http://127.0.0.1:1");
    EXPECT_EQ(global.color, ColorChoice::never);
    EXPECT_FALSE(global.progress);
    EXPECT_EQ(global.logLevel, LogLevel::verbose);
    EXPECT_EQ(global.keychain, KeychainBackend::encryptedFile);
    EXPECT_EQ(ls.account, std::nullopt);
  }
}

TEST(Options, SignInWaitsFiveMinutesInTheBrowserByDefault) {
  const auto signIn = command<SignInOptions>({"sign-in"}).second;
  EXPECT_TRUE(signIn.openBrowser);
  EXPECT_EQ(signIn.timeout, std::chrono::seconds(300));
  EXPECT_EQ(signIn.account, "");
}

TEST(Options, SignInTakesItsOptions) {
  const auto [global, signIn] =
      command<SignInOptions>({"sign-in", "--no-browser", "--timeout", "1.5", "--account", "ada@example.com",
                              "--credentials", "c.json"});
  EXPECT_FALSE(signIn.openBrowser);
  EXPECT_EQ(signIn.timeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(signIn.account, "ada@example.com");
  EXPECT_EQ(global.credentialsFile, "c.json");
}

TEST(Options, ListingTakesAccountPageTokenAndPages) {
  const auto ls = command<LsOptions>({"ls", "ada@example.com", "--page-token", "T", "--pages", "3"}).second;
  EXPECT_EQ(ls.account, "ada@example.com");
  EXPECT_EQ(ls.pageToken, "T");
  EXPECT_EQ(ls.pages, 3u);
}

TEST(Options, SeveralFilesMayBeNamed) {
  const auto trash = command<TrashOptions>({"trash", "1a", "2b", "--account", "ada@example.com"}).second;
  EXPECT_EQ(trash.fileIDs, (std::vector<std::string>{"1a", "2b"}));
  EXPECT_EQ(trash.account, "ada@example.com");
  const auto rm = command<RmOptions>({"rm", "--permanently", "1a", "2b"}).second;
  EXPECT_EQ(rm.fileIDs, (std::vector<std::string>{"1a", "2b"}));
  EXPECT_TRUE(rm.permanently);
  EXPECT_FALSE(command<RmOptions>({"rm", "1a"}).second.permanently);
}

TEST(Options, FileIDsMayBeginWithADashAfterTwoDashes) {
  EXPECT_EQ(command<TrashOptions>({"trash", "--", "-abc", "--permanently"}).second.fileIDs,
            (std::vector<std::string>{"-abc", "--permanently"}));
}

TEST(Options, WhatIsWrongIsNamed) {
  EXPECT_THAT(refusal({}), HasSubstr("No command"));
  EXPECT_THAT(refusal({"fly"}), HasSubstr("fly"));
  EXPECT_THAT(refusal({"ls", "--wings"}), HasSubstr("--wings"));
  EXPECT_THAT(refusal({"ls", "a@example.com", "b@example.com"}), HasSubstr("b@example.com"));
  EXPECT_THAT(refusal({"trash"}), HasSubstr("ID"));
  EXPECT_THAT(refusal({"sign-out"}), HasSubstr("ACCOUNT"));
  EXPECT_THAT(refusal({"ls", "--pages", "0"}), HasSubstr("--pages"));
  EXPECT_THAT(refusal({"ls", "--pages", "x"}), HasSubstr("--pages"));
  EXPECT_THAT(refusal({"sign-in", "--timeout", "-1"}), HasSubstr("--timeout"));
  EXPECT_THAT(refusal({"--color", "pink", "ls"}), HasSubstr("pink"));
  EXPECT_THAT(refusal({"--log-level", "loud", "ls"}), HasSubstr("loud"));
  EXPECT_THAT(refusal({"--keychain", "cloud", "ls"}), HasSubstr("cloud"));
  EXPECT_THAT(refusal({"--ca-file", "/no/such/file", "ls"}), HasSubstr("/no/such/file"));
  EXPECT_THAT(refusal({"--ca-file", "/dev/null", "ls"}),
              HasSubstr("/dev/null is not a regular file"));
}

struct NamedArgument {
  const char* name;
  std::vector<const char*> line;  // the argument in question is the last
};

std::vector<NamedArgument> textArguments() {
  return {{"--credentials", {"sign-in", "--credentials"}},
          {"--keychain", {"ls", "--keychain"}},
          {"--google", {"ls", "--google"}},
          {"--ca-file", {"ls", "--ca-file"}},
          {"--color", {"ls", "--color"}},
          {"--log-level", {"ls", "--log-level"}},
          {"--timeout", {"sign-in", "--timeout"}},
          {"--account", {"sign-in", "--account"}},
          {"ACCOUNT", {"about"}},
          {"ACCOUNT", {"ls"}},
          {"--page-token", {"ls", "--page-token"}},
          {"--pages", {"ls", "--pages"}},
          {"ID", {"trash"}},
          {"ID", {"trash", "1a"}},
          {"--account", {"trash", "1a", "--account"}},
          {"ID", {"rm", "--permanently"}},
          {"--account", {"rm", "1a", "--permanently", "--account"}},
          {"ACCOUNT", {"sign-out"}}};
}

TEST(Options, EmptyArgumentsAreRefusedByName) {
  for (auto [name, line] : textArguments()) {
    line.push_back("");
    EXPECT_THAT(refusal(line), HasSubstr(name)) << line.front();
  }
  EXPECT_EQ(refusal({"--google=", "ls"}), "--google: is empty");
  EXPECT_EQ(refusal({"trash", "--account=", "1a", "2b"}), "--account: is empty");
  EXPECT_EQ(command<TrashOptions>({"trash", "--", "--account="}).second.fileIDs.front(),
            "--account=");
  EXPECT_THAT(refusal({""}), testing::Ne("accepted"));
}

TEST(Options, BlankWordsAndControlCharactersAreRefusedByName) {
  for (const char* odd : {" ", "   ", "a\nb", "\x01", "a\x7f", "\t"})
    for (auto [name, line] : textArguments()) {
      if (std::string_view(name) == "--credentials") continue;  // files may have such names
      line.push_back(odd);
      EXPECT_THAT(refusalWithAdvice(line), HasSubstr(name)) << line.front();
    }
}

TEST(Options, TimeoutIsAFiniteNumberOfSecondsUpToADay) {
  for (const char* odd : {"nan", "NaN", "-nan", "inf", "-inf", "-1", "0", "0.0001", "86401",
                          "1e300", "1e999", "5 s", "5s", "0x", ""})
    EXPECT_THAT(refusal({"sign-in", "--timeout", odd}), HasSubstr("--timeout")) << odd;
  EXPECT_EQ(command<SignInOptions>({"sign-in", "--timeout", "86400"}).second.timeout,
            std::chrono::hours(24));
}

TEST(Options, GoogleElsewhereIsAcceptedOnlyWhenSaidSo) {
  const char* elsewhere = "https://drive.example.com";
  EXPECT_THAT(
      refusalWithAdvice({"ls", "--google", elsewhere}),
      testing::AllOf(HasSubstr("--google"), HasSubstr(elsewhere), HasSubstr("--google-anywhere")));
  EXPECT_EQ(command<LsOptions>({"ls", "--google", elsewhere, "--google-anywhere"}).first.google,
            elsewhere);
  EXPECT_THAT(refusal({"ls", "--google-anywhere"}), HasSubstr("--google"));
  EXPECT_THAT(refusalWithAdvice({"ls", "--google", "https://ada:hush@127.0.0.1"}),
              testing::AllOf(HasSubstr("--google"), testing::Not(HasSubstr("hush"))));
}

TEST(Options, HelpAndVersionAreTexts) {
  EXPECT_THAT(std::get<InfoText>(parsed({"--version"})).text, StartsWith("corvane "));
  const std::string help = std::get<InfoText>(parsed({"--help"})).text;
  for (const char* word : {"sign-in", "accounts", "status", "about", "ls", "trash", "rm", "sign-out",
                           "Examples:", "Exit codes:", "--permanently", "--ca-file"})
    EXPECT_THAT(help, HasSubstr(word));
  EXPECT_THAT(std::get<InfoText>(parsed({"ls", "--help"})).text, HasSubstr("--page-token"));
}

TEST(Options, JSONIsSeenEvenInABrokenCommandLine) {
  const std::vector<const char*> line{"corvane", "fly", "--json"};
  EXPECT_TRUE(asksForJSON(3, line.data()));
  EXPECT_FALSE(asksForJSON(2, line.data()));
  const std::vector<const char*> after{"corvane", "trash", "--", "--json"};
  EXPECT_FALSE(asksForJSON(4, after.data()));
}

}  // namespace
}  // namespace corvane::cli::test
