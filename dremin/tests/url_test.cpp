// Absolute URLs as the configuration gives them: what is read, and that it writes back to a
// text that reads the same.
#include <gtest/gtest.h>

#include "dremin/url.hpp"

namespace {

using dremin::Url;

TEST(Url, ReadsTheParts) {
  const auto url = Url::parse("HTTP://user@Example.COM:8080/a/b?c=d#e");
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "c=d");
  EXPECT_EQ(url->fragment, "e");
  EXPECT_EQ(url->origin(), "http://example.com:8080");

  const auto bracketed = Url::parse("http://[::1]:1430");
  ASSERT_TRUE(bracketed) << bracketed.error().message;
  EXPECT_EQ(bracketed->host, "[::1]");
  EXPECT_EQ(bracketed->port, 1430);
  EXPECT_EQ(bracketed->path, "/");
}

TEST(Url, WritesBackWhatItRead) {
  for (const char* text : {"http://localhost:1430", "https://example.com/a?b#c", "http://[::1]/x",
                           "dremin://localhost", "http://host:/", "http://a/#", "ftp://u:p@h/"}) {
    const auto url = Url::parse(text);
    ASSERT_TRUE(url) << text << ": " << url.error().message;
    const auto again = Url::parse(url->to_string());
    ASSERT_TRUE(again) << text << " -> " << url->to_string();
    EXPECT_EQ(*again, *url) << text;
  }
}

// Found by the formats fuzz target: a host holding ":" or a stray bracket was accepted (with
// an empty port after it) and written back as a different, unreadable address.
TEST(Url, RefusesHostsThatAreNeitherANameNorABracketedAddress) {
  for (const char* text : {"hExa://[:a://useO[:8%PDF-/@z1]:80/", "http://a:b:/", "http://[::1:/",
                           "http://a]:80/", "http://[::1]x/", "http://x[::1]/", "http://[a]b]/"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

}  // namespace
