/*
 * Tests that authenticate accepts a Basic credential only when the first Authorization line
 * matches the configured user and password, and that constantTimeEquals compares whole texts. Each
 * call passes the request line and header lines as separate strings, so these cases check the
 * credential rules apart from how a request is split into lines.
 */
#include "kestrin/exporter_authentication.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

// The password holds a colon, so the accepted cases show that the credential splits at its first
// colon only and all the rest belongs to the password.
const ExporterCredentials kCredentials{"user", "pa:ss"};

// The header name and scheme match in any letter case, and a trailing tab is accepted. Missing
// padding, an inner space, trailing junk, no space after the colon, bytes that are not UTF-8 and
// any scheme other than Basic all reject.
TEST(AuthenticateTest, CredentialCases) {
  const struct {
    const char* header;
    bool accepted;
  } cases[] = {
      {"Authorization: Basic dXNlcjpwYTpzcw==", true},  // user:pa:ss, colon in password
      {"authorization: basic dXNlcjpwYTpzcw==", true},
      {"Authorization: Basic dXNlcjpwYTpzcw", false},  // padding missing
      {"Authorization: Basic dXNlcjpwYTpzcw==\t", true},
      {"Authorization: Basic dXNlcjpwYTpz", false},      // user:pa:s
      {"Authorization: Basic VXNlcjpwYTpzcw==", false},  // User:pa:ss
      {"Authorization: Basic dXNlcjo6cGE6c3M=", false},  // user::pa:ss -> password ":pa:ss"
      {"Authorization: Basic OnBhOnNz", false},          // :pa:ss -> one piece
      {"Authorization: Basic dXNlcjo=", false},          // user:
      {"Authorization: Basic dXNlcg==", false},          // user
      {"Authorization: Basic dXNl cjpwYTpzcw==", false},
      {"Authorization: Basic dXNlcjpwYTpzcw==!", false},
      {"Authorization: Basic /w==", false},  // 0xff: not UTF-8
      {"Authorization:Basic dXNlcjpwYTpzcw==", false},
      {"Authorization: Bearer dXNlcjpwYTpzcw==", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authenticate({"GET /metrics HTTP/1.1", c.header}, kCredentials), c.accepted)
        << c.header;
  }
}

// A later good line cannot rescue a failing first one, and a header whose name only ends in
// Authorization is not counted as that header.
TEST(AuthenticateTest, OnlyTheFirstAuthorizationLineDecides) {
  EXPECT_FALSE(authenticate(
      {"Authorization: Basic dXNlcg==", "Authorization: Basic dXNlcjpwYTpzcw=="}, kCredentials));
  EXPECT_TRUE(authenticate({"X-Authorization: Basic x", "Authorization: Basic dXNlcjpwYTpzcw=="},
                           kCredentials));
}

// An empty configured user or password rejects, even when the sent credential has equally empty
// pieces.
TEST(AuthenticateTest, EmptyConfiguredCredentialsNeverMatch) {
  // base64(":") and base64("a:b") against empty expectations.
  EXPECT_FALSE(authenticate({"Authorization: Basic Og=="}, ExporterCredentials{"", ""}));
  EXPECT_FALSE(authenticate({"Authorization: Basic YTpi"}, ExporterCredentials{"a", ""}));
}

TEST(ConstantTimeEqualsTest, ComparesWholeTexts) {
  EXPECT_TRUE(constantTimeEquals("secret", "secret"));
  EXPECT_FALSE(constantTimeEquals("secreT", "secret"));
  EXPECT_FALSE(constantTimeEquals("secret1", "secret"));
  EXPECT_FALSE(constantTimeEquals("secre", "secret"));
  EXPECT_FALSE(constantTimeEquals("secretsecret", "secret"));  // wraps around `expected`
  EXPECT_FALSE(constantTimeEquals("", "secret"));
  // Two empty texts compare unequal, unlike ordinary string equality.
  EXPECT_FALSE(constantTimeEquals("", ""));
}

}  // namespace
}  // namespace tarnwell
