// Answers of the local origin: which file answers which address, with which status, headers
// and body. The bundle is the one the asset bundler made from tests/fixtures/assets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asset_test_support.hpp"
#include "dremin/assets.hpp"
#include "dremin/config.hpp"
#include "dremin_test/fixture/asset_bundle.hpp"

namespace dremin {
namespace {

using testing::brotli_encode;
using testing::bytes_of;
using testing::OwnedBundle;
using testing::text_of;

// Passed in as the local origin and expected back in the Access-Control-Allow-Origin header.
constexpr std::string_view kOrigin = "dremin://localhost";
const std::filesystem::path kFixtureDir = DREMIN_ASSET_FIXTURE_DIR;

// Read in binary mode, so line endings stay as stored and bodies compare byte for byte. A file
// that cannot be opened fails the test and gives an empty body; EXPECT is used because ASSERT
// needs a function returning void.
std::vector<std::uint8_t> fixture(const std::string& path) {
  std::ifstream in(kFixtureDir / path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// The type and the file are separate because they can disagree: a request for "/missing.css" gets
// the bytes of index.html labelled text/css.
struct Case {
  std::string url;
  std::string type;
  std::string served;  // the fixture file whose bytes form the body
};

// Each address here is answered with 200, even one that names no file, because index.html is the
// last candidate. For "/about" the key "about" is missing and "about.html" answers;
// "/missing.json" goes through its candidates and ends at the document.
TEST(AssetProtocol, AnswersEachAddressWithTheRightFileAndType) {
  const std::string js = "text/javascript";
  // Decoding comes before splitting: "sub%2Fdeep%5Ca.mjs" becomes "sub/deep\a.mjs", and both
  // separators then divide it into three segments. In "100%.txt" the characters after "%" are not
  // hexadecimal, so it stays; "100%25.txt" decodes to the same name.
  const Case cases[] = {
      // The bare origin and "/" are the document.
      {"dremin://localhost", "text/html", "index.html"},
      {"dremin://localhost/", "text/html", "index.html"},
      // A query, a fragment or one trailing "/" change nothing.
      {"dremin://localhost/index.html?lang=vi&x=%2F", "text/html", "index.html"},
      {"dremin://localhost/index.html#form", "text/html", "index.html"},
      {"dremin://localhost/index.html#a?b", "text/html", "index.html"},
      {"dremin://localhost/?q=1", "text/html", "index.html"},
      {"dremin://localhost/index.html/", "text/html", "index.html"},
      {"dremin://localhost/app.js/?v=2", js, "app.js"},
      // Percent-encoded letters, and percent-encoded separators, which then separate.
      {"dremin://localhost/%69ndex.%68tml", "text/html", "index.html"},
      {"dremin://localhost/%61pp%2Ejs", js, "app.js"},
      {"dremin://localhost/sub%2Fdeep%5Ca.mjs", js, "sub/deep/a.mjs"},
      {"dremin://localhost/caf%C3%A9%20menu.txt", "text/plain", "café menu.txt"},
      // A "%" without two hexadecimal digits is kept, so a file may carry one in its name.
      {"dremin://localhost/100%.txt", "text/plain", "100%.txt"},
      {"dremin://localhost/100%25.txt", "text/plain", "100%.txt"},
      // Extension and type as decided by the extension alone.
      {"dremin://localhost/app.js", js, "app.js"},
      {"dremin://localhost/sub/deep/a.mjs", js, "sub/deep/a.mjs"},
      {"dremin://localhost/style.css", "text/css", "style.css"},
      {"dremin://localhost/empty.json", "application/json", "empty.json"},
      // "\", doubled "/" and "." segments are separators and nothing more.
      {"dremin://localhost/sub\\deep\\a.mjs", js, "sub/deep/a.mjs"},
      {"dremin://localhost//sub//deep///a.mjs", js, "sub/deep/a.mjs"},
      {"dremin://localhost/./sub/./deep/a.mjs", js, "sub/deep/a.mjs"},
      // ".." does not climb: no key matches, and the candidates end at the document.
      {"dremin://localhost/sub/../index.html", "text/html", "index.html"},
      {"dremin://localhost/../app.js", js, "index.html"},
      // The second and third candidates: path + ".html" comes before path + "/index.html".
      {"dremin://localhost/about", "text/html", "about.html"},
      {"dremin://localhost/docs", "text/html", "docs/index.html"},
      {"dremin://localhost/docs/", "text/html", "docs/index.html"},
      {"dremin://localhost/guide", "text/html", "guide.html"},
      {"dremin://localhost/guide/index", "text/html", "guide/index.html"},
      // Keys are case-sensitive, extensions are not: the type follows the requested path.
      {"dremin://localhost/APP.JS", js, "index.html"},
      {"dremin://localhost/Style.CSS", "text/css", "index.html"},
      {"dremin://localhost/missing.css", "text/css", "index.html"},
      {"dremin://localhost/missing.json", "application/json", "index.html"},
      // Types that are sniffed: the body's signature wins, else the extension's fallback.
      {"dremin://localhost/missing.png", "text/html", "index.html"},
      {"dremin://localhost/missing.ico", "text/html", "index.html"},
      {"dremin://localhost/missing.bin", "text/html", "index.html"},
      {"dremin://localhost/missing", "text/html", "index.html"},
      {"dremin://localhost/favicon.ico", "image/vnd.microsoft.icon", "favicon.ico"},
      {"dremin://localhost/logo.png", "image/png", "logo.png"},
      {"dremin://localhost/data.bin", "application/octet-stream", "data.bin"},
      {"dremin://localhost/run.sh", "text/x-shellscript", "run.sh"},
      // A sniffed "text/plain" (a byte-order mark) does not count: "dat" falls to "text/html".
      {"dremin://localhost/notes.dat", "text/html", "notes.dat"},
      // Addresses outside the origin ask for the empty path.
      {"https://example.com/app.js", "text/html", "index.html"},
      {"", "text/html", "index.html"},
      {"dremin://LOCALHOST/app.js", "text/html", "index.html"},
  };
  // One bundle serves all the rows, so an answer must not depend on the requests before it.
  const auto bundle = dremin_test::fixture::make_asset_bundle();
  for (const Case& c : cases) {
    const AssetResponse response = answer_asset_request(*bundle, c.url, kOrigin);
    EXPECT_EQ(response.status, 200) << c.url;
    // The vectors are compared whole, so the order counts and an extra header fails the test. No
    // security configuration is passed, hence just these two.
    EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "dremin://localhost"},
                                         {"Content-Type", c.type}}))
        << c.url;
    // HTML bodies are repaired to valid UTF-8 before they are sent, so this equality needs HTML
    // fixtures that are valid already; broken.html has its own test below.
    EXPECT_EQ(response.body, fixture(c.served)) << c.url;
  }
}

TEST(AssetProtocol, HtmlIsServedAsRepairedUtf8AndOtherFilesAsStored) {
  const auto bundle = dremin_test::fixture::make_asset_bundle();
  const AssetResponse html =
      answer_asset_request(*bundle, "dremin://localhost/broken.html", kOrigin);
  // EF BF BD is U+FFFD, the replacement character, put where the stored bytes are not valid UTF-8.
  // The four-byte character F0 9F 98 80 is valid and must come through unchanged.
  EXPECT_EQ(text_of(html.body), "<p>\xEF\xBF\xBD(\xEF\xBF\xBD ok \xF0\x9F\x98\x80</p>\n");
  // Asked for in lower case on purpose: the lookup ignores the case of header names.
  EXPECT_EQ(html.header("content-type"), "text/html");
  // Same bytes under a name that is not ".html": no repair.
  const OwnedBundle owned(
      {{"/index.html", brotli_encode("<p>home</p>")}, {"/raw.txt", brotli_encode("\xC3(")}});
  // C3 opens a two-byte sequence that "(" cannot complete, so a repair would change it. Both bytes
  // must come back as stored.
  EXPECT_EQ(
      text_of(answer_asset_request(owned.bundle(), "dremin://localhost/raw.txt", kOrigin).body),
      "\xC3(");
}

TEST(AssetProtocol, EachAnswerIsDecodedAfresh) {
  const auto bundle = dremin_test::fixture::make_asset_bundle();
  const AssetResponse first = answer_asset_request(*bundle, "dremin://localhost/app.js", kOrigin);
  const AssetResponse second = answer_asset_request(*bundle, "dremin://localhost/app.js", kOrigin);
  EXPECT_EQ(first.body, second.body);
  // Both answers are alive here, so equal addresses would mean one shared buffer. The file must
  // not be empty, as two empty vectors may both report null.
  EXPECT_NE(first.body.data(), second.body.data());
}

TEST(AssetProtocol, AStreamThatFailsToDecodeFallsToTheNextCandidate) {
  std::vector<std::uint8_t> cut = brotli_encode("<!doctype html><p>page</p>");
  // Without its last byte the brotli stream is incomplete and does not decode, though its key is
  // still found in the bundle.
  cut.pop_back();
  // Each entry has its own text, so the body tells which candidate answered.
  const OwnedBundle owned({{"/index.html", brotli_encode("<!doctype html><p>home</p>")},
                           {"/page", cut},
                           {"/page.html", brotli_encode("<p>page.html</p>")},
                           {"/broken.css", cut}});
  const AssetBundle bundle = owned.bundle();
  // "/page" is found first but does not decode, so "/page.html" answers instead of an error.
  const AssetResponse page = answer_asset_request(bundle, "dremin://localhost/page", kOrigin);
  EXPECT_EQ(text_of(page.body), "<p>page.html</p>");
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  // There is no "/broken.css.html" and no "/broken.css/index.html", so the search ends at the
  // document. The type still follows the requested path and stays text/css.
  const AssetResponse css = answer_asset_request(bundle, "dremin://localhost/broken.css", kOrigin);
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(text_of(css.body), "<!doctype html><p>home</p>");
  EXPECT_EQ(css.header("Content-Type"), "text/css");
}

// Only a bundle without even index.html gets here. The message shows the path after decoding and
// trimming, but before it is split into segments, so doubled "/", "\" and ".." are still in it.
TEST(AssetProtocol, NothingFoundIsA500NamingTheNormalisedPath) {
  struct NotFound {
    std::string url;
    std::string body;
  };
  // For "/a%2Fb/?q=1" the query goes, then the final "/", and %2F is decoded: "a/b". An empty path
  // is reported as index.html. In "%FF%C3.js" neither byte is valid UTF-8, and each becomes one
  // U+FFFD.
  const NotFound cases[] = {
      {"dremin://localhost", "asset not found: index.html"},
      {"dremin://localhost/", "asset not found: index.html"},
      {"dremin://localhost/a%2Fb/?q=1", "asset not found: a/b"},
      {"dremin://localhost//x//", "asset not found: /x/"},  // only one "/" at each end goes
      {"dremin://localhost/%FF%C3.js", "asset not found: \xEF\xBF\xBD\xEF\xBF\xBD.js"},
      {"dremin://localhost/caf%C3%A9", "asset not found: caf\xC3\xA9"},
      {"dremin://localhost/x\\..\\y", "asset not found: x\\..\\y"},
  };
  const AssetBundle empty;
  for (const NotFound& c : cases) {
    const AssetResponse response = answer_asset_request(empty, c.url, kOrigin);
    // Status 500 and text/plain hold whatever the address asked for, even for a path ending in
    // ".js".
    EXPECT_EQ(response.status, 500) << c.url;
    EXPECT_EQ(response.headers, (Headers{{"Access-Control-Allow-Origin", "dremin://localhost"},
                                         {"Content-Type", "text/plain"}}))
        << c.url;
    EXPECT_EQ(text_of(response.body), c.body) << c.url;
  }
}

// ---- the content-security policy and the configured headers ----

// A page with hash sources of its own, a script with a global one, a style sheet without.
struct PolicyBundle {
  // The second list holds the sources that go to each page, the third those of "/index.html"
  // alone. The single quotes belong to the source, as the policy syntax requires them around a
  // hash.
  OwnedBundle owned{
      {{"/index.html", brotli_encode("<p>home</p>")},
       {"/app.js", brotli_encode("void 0;")},
       {"/style.css", brotli_encode("p{}")}},
      {{PolicyHash::Kind::Script, "'sha256-G'"}},
      {{"/index.html",
        {{PolicyHash::Kind::Script, "'sha256-P'"}, {PolicyHash::Kind::Style, "'sha256-S'"}}}}};
};

// Hash sources let a page's own inline scripts and styles run under a strict policy. Global
// sources come before the page's, and script and style hashes go to their own directives.
TEST(AssetProtocol, ThePolicyIsSentCompletedWithThePagesHashSources) {
  using Map = std::map<std::string, std::vector<std::string>>;
  using Disabled = std::variant<bool, std::vector<std::string>>;
  struct PolicyCase {
    std::string name;
    // Either the policy's text or a map from directive to sources. The map is sent in key order,
    // so img-src precedes script-src although it is written second, and an empty list leaves the
    // bare name.
    ContentSecurityPolicy policy;
    // False lets the shell complete the policy, true sends it as configured, and a list exempts
    // just the directives named, whatever their case: "Script-Src" exempts script-src while
    // style-src still gets its hash.
    Disabled disabled;
    // Hashes go by the file that answers, not by the address: "/missing/" ends at index.html and
    // gets that page's hashes, while "/app.js" gets none.
    std::string url;
    std::string header;
  };
  // Browsers ignore 'unsafe-inline' in a directive that also has a hash, so adding one there would
  // block what the policy allows; script-src stays as it is and style-src gets its hash. A
  // directive made from default-src must repeat its sources, since it replaces default-src for
  // that kind: "default-src 'self' dremin:" gives "script-src 'self' dremin:" plus the hashes. If
  // 'sha256-P' is listed already, only 'sha256-G' is added.
  const PolicyCase cases[] = {
      {"hashes go to the page's script-src and style-src",
       "default-src 'self'; script-src 'self'; style-src 'self'", false, "dremin://localhost/",
       "default-src 'self'; script-src 'self' 'sha256-G' 'sha256-P'; style-src 'self' 'sha256-S'"},
      {"text is normalised: spaces, case of names, empty directives",
       "  Script-Src   'self' ;; IMG-SRC data:  ", false, "dremin://localhost/index.html",
       "script-src 'self' 'sha256-G' 'sha256-P'; img-src data:"},
      {"a missing directive is made from default-src", "default-src 'self' dremin:", false,
       "dremin://localhost/",
       "default-src 'self' dremin:; script-src 'self' dremin: 'sha256-G' 'sha256-P'; "
       "style-src 'self' dremin: 'sha256-S'"},
      {"without default-src nothing restricts scripts, and nothing is added", "img-src 'self'",
       false, "dremin://localhost/", "img-src 'self'"},
      {"'unsafe-inline' stays in force", "script-src 'self' 'Unsafe-Inline'; style-src 'self'",
       false, "dremin://localhost/",
       "script-src 'self' 'Unsafe-Inline'; style-src 'self' 'sha256-S'"},
      {"a source listed already is not repeated", "script-src 'sha256-P'", false,
       "dremin://localhost/", "script-src 'sha256-P' 'sha256-G'"},
      {"the map form, in directive order", Map{{"script-src", {"'self'"}}, {"img-src", {}}}, false,
       "dremin://localhost/", "img-src; script-src 'self' 'sha256-G' 'sha256-P'"},
      {"modification disabled: the policy as configured", "default-src 'self'; script-src 'self'",
       true, "dremin://localhost/", "default-src 'self'; script-src 'self'"},
      {"modification disabled for one directive", "script-src 'self'; style-src 'self'",
       std::vector<std::string>{"Script-Src"}, "dremin://localhost/",
       "script-src 'self'; style-src 'self' 'sha256-S'"},
      {"other files get the policy without hashes", "script-src 'self'", false,
       "dremin://localhost/app.js", "script-src 'self'"},
      {"the page found for a folder is completed as a page", "script-src 'self'", false,
       "dremin://localhost/missing/", "script-src 'self' 'sha256-G' 'sha256-P'"},
  };
  const PolicyBundle bundle;
  for (const PolicyCase& c : cases) {
    // Made anew for each row, so no setting carries over to the next.
    SecurityConfig security;
    security.contentSecurityPolicy = c.policy;
    security.cspModificationDisabled = c.disabled;
    const AssetResponse response =
        answer_asset_request(bundle.owned.bundle(), c.url, kOrigin, security);
    EXPECT_EQ(response.status, 200) << c.name;
    // Compared as one string, so the order of directives and sources and the separators count too.
    EXPECT_EQ(response.header("Content-Security-Policy"), c.header) << c.name;
  }
}

// The order is fixed: the origin header, the type, the policy, then the configured headers.
TEST(AssetProtocol, ConfiguredHeadersFollowTheShellsOwnOnEveryAnswer) {
  SecurityConfig security;
  security.contentSecurityPolicy = "default-src 'self'";
  // Given with X-Frame-Options first but expected by name, so Cross-Origin-Opener-Policy comes
  // before it in the answer.
  security.headers = {{{"X-Frame-Options", "DENY"}, {"Cross-Origin-Opener-Policy", "same-origin"}}};
  const PolicyBundle bundle;
  // A style sheet is not a page, so its policy arrives without hash sources, although the bundle
  // has some.
  EXPECT_EQ(
      answer_asset_request(bundle.owned.bundle(), "dremin://localhost/style.css", kOrigin, security)
          .headers,
      (Headers{{"Access-Control-Allow-Origin", "dremin://localhost"},
               {"Content-Type", "text/css"},
               {"Content-Security-Policy", "default-src 'self'"},
               {"Cross-Origin-Opener-Policy", "same-origin"},
               {"X-Frame-Options", "DENY"}}));
  // Not found, too.
  EXPECT_EQ(answer_asset_request(AssetBundle{}, "dremin://localhost/", kOrigin, security).headers,
            (Headers{{"Access-Control-Allow-Origin", "dremin://localhost"},
                     {"Content-Type", "text/plain"},
                     {"Content-Security-Policy", "default-src 'self'"},
                     {"Cross-Origin-Opener-Policy", "same-origin"},
                     {"X-Frame-Options", "DENY"}}));
  // Without a policy or headers configured, none is sent.
  EXPECT_FALSE(answer_asset_request(bundle.owned.bundle(), "dremin://localhost/", kOrigin)
                   .header("Content-Security-Policy"));
}

}  // namespace
}  // namespace dremin
