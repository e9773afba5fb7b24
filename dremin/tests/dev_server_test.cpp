// Development mode: which runs use a development server (only a development build, and only
// when the developer asks), where their pages are, which origins the bridge then serves as the
// application's own, and the developer tools' default. The build flavour is a parameter.
#include <gtest/gtest.h>

#include "core/dev_server.hpp"

namespace {

using dremin::BuildFlavour;
using dremin::dev_server_for;
using dremin::is_application_origin;
using dremin::Url;

// The origin of the application's bundled pages, which the bridge must serve in either build
// flavour.
constexpr const char* kLocal = "dremin://localhost";

TEST(DevServer, ADevelopmentRunUsesTheServerTheDeveloperAskedFor) {
  const auto configured = Url::parse("http://localhost:1420/").value();
  // No URL is given at run time, so the flag 1 alone selects the configured server.
  const auto server = dev_server_for(configured, nullptr, "1", BuildFlavour::Development);
  ASSERT_TRUE(server);
  // The origin drops the path and its slash, while host and port are kept apart for separate use.
  EXPECT_EQ(server->origin, "http://localhost:1420");
  EXPECT_EQ(server->host, "localhost");
  EXPECT_EQ(server->port, 1420);
  EXPECT_EQ(dremin::dev_page_url(*server, "index.html"), "http://localhost:1420/index.html");
  // A leading slash does not double up: both forms of the path yield one slash after the port.
  EXPECT_EQ(dremin::dev_page_url(*server, "/a/b.html"), "http://localhost:1420/a/b.html");

  // A URL given at run time wins over the configured server, with or without DREMIN_DEV.
  for (const char* flag : {static_cast<const char*>(nullptr), "1"}) {
    const auto given =
        dev_server_for(configured, "http://[::1]/app/start", flag, BuildFlavour::Development);
    ASSERT_TRUE(given);
    // Port 80 is the default for http, so it is left out of the origin yet still filled in as the
    // port. The host loses the brackets that an IPv6 address needs inside a URL.
    EXPECT_EQ(given->origin, "http://[::1]");
    EXPECT_EQ(given->host, "::1");
    EXPECT_EQ(given->port, 80);
    // The page is resolved beside the given one: from /app/start the last segment is replaced,
    // giving /app/index.html.
    EXPECT_EQ(dremin::dev_page_url(*given, "index.html"), "http://[::1]/app/index.html");
  }
}

TEST(DevServer, NoServerUnlessADevelopmentBuildIsAskedAtRunTimeWithAUsableUrl) {
  const std::optional<Url> configured = Url::parse("http://localhost:1420/").value();
  // This parses as a URL, so the refusal must come from its scheme and not from the parser.
  const std::optional<Url> ftp = Url::parse("ftp://example.com/x").value();
  struct Case {
    std::optional<Url> configured;
    const char* dev_url;
    // Only the exact text 1 turns the server on; 0 and yes both leave it off.
    const char* dev_flag;
    BuildFlavour flavour;
    const char* why;
  };
  // An unreadable run-time URL must not fall back to the configured server, even though the flag
  // asks for one. A release build ignores both the URL and the flag.
  const Case cases[] = {
      {configured, nullptr, nullptr, BuildFlavour::Development, "nothing asked at run time"},
      {configured, "", nullptr, BuildFlavour::Development, "an empty URL asks nothing"},
      {configured, nullptr, "0", BuildFlavour::Development, "DREMIN_DEV other than 1"},
      {configured, nullptr, "yes", BuildFlavour::Development, "DREMIN_DEV other than 1"},
      {configured, nullptr, "1", BuildFlavour::Release, "a release build"},
      {configured, "http://127.0.0.1:9000/", "1", BuildFlavour::Release, "a release build"},
      {std::nullopt, nullptr, "1", BuildFlavour::Development, "no configured server"},
      {configured, "not a url", "1", BuildFlavour::Development, "an unreadable URL"},
      {ftp, nullptr, "1", BuildFlavour::Development, "neither http nor https"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(dev_server_for(*c.configured, c.dev_url, c.dev_flag, c.flavour)) << c.why;
  }
}

TEST(DevServer, DeveloperToolsFollowTheWindowElseTheBuild) {
  // An unset choice follows the build flavour, while an explicit one wins in both directions.
  EXPECT_TRUE(dremin::devtools_on(std::nullopt, BuildFlavour::Development));
  EXPECT_FALSE(dremin::devtools_on(std::nullopt, BuildFlavour::Release));
  EXPECT_TRUE(dremin::devtools_on(true, BuildFlavour::Release));
  EXPECT_FALSE(dremin::devtools_on(false, BuildFlavour::Development));
}

TEST(DevServer, BrowserKeysActOnlyWithTheDeveloperTools) {
  // Covers all six pairs of flavour and setting, so the keys depend on the resolved devtools value
  // alone.
  for (const BuildFlavour flavour : {BuildFlavour::Development, BuildFlavour::Release}) {
    for (const std::optional<bool> setting :
         {std::optional<bool>{}, std::optional{true}, std::optional{false}}) {
      const bool devtools = dremin::devtools_on(setting, flavour);
      EXPECT_EQ(dremin::browser_keys_on(devtools), devtools);
    }
  }
}

TEST(DevServer, TheBridgeServesExactlyTheServersOriginAndOnlyInADevelopmentBuild) {
  // The server's origin as scheme, host and port without a trailing slash. Origins must match it
  // as exact text, so another port, https, localhost in place of the number, or an added slash are
  // all refused.
  const char* dev = "http://127.0.0.1:1420";
  struct Case {
    const char* origin;
    const char* dev_origin;
    BuildFlavour flavour;
    bool served;
  };
  const Case cases[] = {
      {kLocal, "", BuildFlavour::Release, true},
      {kLocal, dev, BuildFlavour::Development, true},
      {dev, dev, BuildFlavour::Development, true},
      {dev, dev, BuildFlavour::Release, false},     // a release build refuses the dev origin
      {dev, "", BuildFlavour::Development, false},  // a run that does not use the server
      {"http://127.0.0.1:1421", dev, BuildFlavour::Development, false},
      {"https://127.0.0.1:1420", dev, BuildFlavour::Development, false},
      {"http://localhost:1420", dev, BuildFlavour::Development, false},
      {"http://127.0.0.1:1420/", dev, BuildFlavour::Development, false},
      {"null", dev, BuildFlavour::Development, false},
      {"", "", BuildFlavour::Development, false},
  };
  for (const Case& c : cases) {
    // The flavour is streamed as a comparison, which prints 1 for release and 0 for development.
    EXPECT_EQ(is_application_origin(c.origin, kLocal, c.dev_origin, c.flavour), c.served)
        << c.origin << " with server \"" << c.dev_origin << "\", release "
        << (c.flavour == BuildFlavour::Release);
  }
}

}  // namespace
