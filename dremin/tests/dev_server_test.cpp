// The development server: which runs use it, where their pages are, and which origins the
// bridge then serves as the application's own. The build flavour is a parameter, so the
// release behaviour is checked in any build.
#include <gtest/gtest.h>

#include "core/dev_server.hpp"

namespace {

using dremin::BuildFlavour;
using dremin::dev_server_for;
using dremin::is_application_origin;
using dremin::Url;

constexpr const char* kLocal = "dremin://localhost";

TEST(DevServer, ADebugRunUsesTheConfiguredServerOrTheOverride) {
  const auto configured = Url::parse("http://localhost:1420/").value();
  const auto server = dev_server_for(configured, nullptr, BuildFlavour::Debug);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->origin, "http://localhost:1420");
  EXPECT_EQ(server->host, "localhost");
  EXPECT_EQ(server->port, 1420);
  EXPECT_EQ(dremin::dev_page_url(*server, "index.html"), "http://localhost:1420/index.html");
  EXPECT_EQ(dremin::dev_page_url(*server, "/a/b.html"), "http://localhost:1420/a/b.html");

  const auto overridden = dev_server_for(configured, "http://[::1]/app/start", BuildFlavour::Debug);
  ASSERT_TRUE(overridden);
  EXPECT_EQ(overridden->origin, "http://[::1]");
  EXPECT_EQ(overridden->host, "::1");
  EXPECT_EQ(overridden->port, 80);
  EXPECT_EQ(dremin::dev_page_url(*overridden, "index.html"), "http://[::1]/app/index.html");
}

TEST(DevServer, NoServerWithoutAUsableUrlOrInARelease) {
  const auto configured = Url::parse("http://localhost:1420/").value();
  EXPECT_FALSE(dev_server_for(configured, nullptr, BuildFlavour::Release));
  EXPECT_FALSE(dev_server_for(configured, "http://127.0.0.1:9000/", BuildFlavour::Release));
  EXPECT_FALSE(dev_server_for(std::nullopt, nullptr, BuildFlavour::Debug));
  EXPECT_FALSE(dev_server_for(configured, "not a url", BuildFlavour::Debug));
  EXPECT_FALSE(
      dev_server_for(Url::parse("ftp://example.com/x").value(), nullptr, BuildFlavour::Debug));
  // An empty override is no override.
  EXPECT_TRUE(dev_server_for(configured, "", BuildFlavour::Debug));
}

TEST(DevServer, TheBridgeServesExactlyTheServersOriginAndOnlyInADebugBuild) {
  const char* dev = "http://127.0.0.1:1420";
  struct Case {
    const char* origin;
    const char* dev_origin;
    BuildFlavour flavour;
    bool served;
  };
  const Case cases[] = {
      {kLocal, "", BuildFlavour::Release, true},
      {kLocal, dev, BuildFlavour::Debug, true},
      {dev, dev, BuildFlavour::Debug, true},
      {dev, dev, BuildFlavour::Release, false},  // a release build refuses the dev origin
      {dev, "", BuildFlavour::Debug, false},     // a run that does not use the server
      {"http://127.0.0.1:1421", dev, BuildFlavour::Debug, false},
      {"https://127.0.0.1:1420", dev, BuildFlavour::Debug, false},
      {"http://localhost:1420", dev, BuildFlavour::Debug, false},
      {"http://127.0.0.1:1420/", dev, BuildFlavour::Debug, false},
      {"null", dev, BuildFlavour::Debug, false},
      {"", "", BuildFlavour::Debug, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_application_origin(c.origin, kLocal, c.dev_origin, c.flavour), c.served)
        << c.origin << " with server \"" << c.dev_origin << "\", release "
        << (c.flavour == BuildFlavour::Release);
  }
}

}  // namespace
