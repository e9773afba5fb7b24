// Ravo's compiled-in front end as the build made it from dist/: the three files, their
// streams, the script's hash source, and how the local origin answers with them.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dremin/assets.hpp"
#include "ravo/generated/asset_bundle.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Compares the bundle compiled into the program with the dist files, read from disk when the tests
// run. Stored streams are checked against a fresh encoding, hash sources against a fresh digest of
// the script, and the local origin's answers against the file contents. The path helpers derive
// other spellings from the served names the build passes in, so a renamed file needs no change
// here. They expect a path that begins with a slash and has an extension.
constexpr std::string_view kOrigin = "dremin://localhost";
// The served names, from ui/served_names.json through the build.
constexpr std::string_view kDocument = RAVO_SERVED_DOCUMENT;
constexpr std::string_view kScript = RAVO_SERVED_SCRIPT;
constexpr std::string_view kStyle = RAVO_SERVED_STYLE;

// Other spellings of a served path for the path rules: the last "/" replaced or padded, a
// "/.." step, no extension, the first letter percent-encoded, upper case.
std::string with_last_slash(std::string_view path, std::string_view slash) {
  const auto at = path.rfind('/');
  return std::string{path.substr(0, at)} + std::string{slash} + std::string{path.substr(at + 1)};
}

// Leaves out the last slash: /a/b.js gives /a, and a file directly under the root gives an empty
// string.
std::string folder_of(std::string_view path) {
  return std::string{path.substr(0, path.rfind('/'))};
}

std::string without_extension(std::string_view path) {
  return std::string{path.substr(0, path.rfind('.'))};
}

std::string first_letter_encoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Index 1 is the first character after the leading slash. For /index.html it is i, 0x69, whose
  // two halves pick 6 and 9 and give /%69ndex.html.
  const auto letter = static_cast<unsigned char>(path[1]);
  return "/%" + std::string{kHex[letter >> 4], kHex[letter & 0xF]} + std::string{path.substr(2)};
}

std::string upper(std::string_view path) {
  std::string text{path};
  // Changes ASCII letters only and does not depend on the locale; digits, slashes and bytes of
  // other characters stay as they are.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

Bytes dist_file(std::string_view path) {
  // The leading slash is cut off because joining an absolute path to RAVO_DIST_DIR would replace
  // the directory. A file that cannot be opened fails the test but still yields empty bytes, so
  // the later comparisons run as well.
  std::ifstream in(fs::path(RAVO_DIST_DIR) / fs::path(path.substr(1)), std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the bundler's encoder settings make of a file; the encoder is deterministic.
Bytes brotli_encode(const Bytes& content) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 64;
  Bytes stream(size);
  // Quality, window size and mode must equal the bundler's, or the byte-for-byte comparison fails
  // although both streams decode alike. The size argument goes in as the buffer's capacity and
  // comes back as the stream's length, hence the resize.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, content.size(),
                                    content.data(), &size, stream.data()));
  stream.resize(size);
  return stream;
}

std::string sha256_source(const Bytes& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(content.data(), content.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char base64[128];
  // Returns the number of characters without the terminating zero: a 32-byte digest gives 44,
  // padding included. The single quotes around the result belong to the source expression in a
  // content security policy.
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

class RavoBundle : public ::testing::Test {
 protected:
  // A member of the fixture, so each test gets a bundle of its own.
  const std::unique_ptr<dremin::AssetProvider> bundle = ravo::generated::make_asset_bundle();
};

TEST_F(RavoBundle, HoldsTheThreeDistFilesAsBrotliStreams) {
  std::map<std::string_view, Bytes> stored;
  std::size_t decoded_total = 0;
  for (const dremin::AssetEntry& entry : bundle->iterate()) {
    stored[entry.path] = Bytes(entry.stored.begin(), entry.stored.end());
    ASSERT_FALSE(entry.stored.empty()) << entry.path;
    EXPECT_EQ(entry.stored[0], 0x1B) << entry.path;  // a 22-bit window, one last meta-block
    const auto decoded = dremin::brotli_decode(entry.stored);
    ASSERT_TRUE(decoded) << entry.path;
    decoded_total += decoded->size();
  }
  // Together with the three lookups below, this count rules out an extra entry as well as a
  // missing one.
  ASSERT_EQ(bundle->iterate().size(), 3u);
  for (const std::string_view path : {kDocument, kScript, kStyle}) {
    ASSERT_TRUE(stored.contains(path)) << path;
    EXPECT_EQ(stored[path], brotli_encode(dist_file(path))) << path;
    EXPECT_EQ(bundle->get(path), dist_file(path)) << path;
  }
  EXPECT_EQ(decoded_total,
            dist_file(kDocument).size() + dist_file(kScript).size() + dist_file(kStyle).size());
}

TEST_F(RavoBundle, CarriesTheScriptsHashSourceForEveryPage) {
  const std::string expected = sha256_source(dist_file(kScript));
  // Eight characters of opening quote and prefix, 44 of base64 and the closing quote make 53.
  EXPECT_EQ(expected.size(), 53u);
  // /other.html is not a dist file, so the hash source has to come back whatever page is asked
  // for.
  for (const std::string_view page : {kDocument, std::string_view("/other.html")}) {
    const std::vector<dremin::PolicyHash> sources = bundle->hash_sources(page);
    ASSERT_EQ(sources.size(), 1u) << page;
    EXPECT_EQ(sources[0].kind, dremin::PolicyHash::Kind::Script);
    EXPECT_EQ(sources[0].source, expected);
  }
}

TEST_F(RavoBundle, TheLocalOriginAnswersFromIt) {
  struct Case {
    std::string url;
    std::string_view type;
    std::string_view served;
  };
  const std::string base(kOrigin);
  const std::string document(kDocument);
  // A path that matches no file is answered with the document and status 200, not with an error.
  // The content type can then follow the requested extension instead of the served file: /foo.css
  // returns the document as text/css, while /foo.png returns it as text/html. Lookup is
  // case-sensitive, so the upper-case script path gets the document too.
  const Case cases[] = {
      {base, "text/html", kDocument},
      {base + "/", "text/html", kDocument},
      {base + document + "?x=1", "text/html", kDocument},
      {base + document + "#top", "text/html", kDocument},
      {base + document + "/", "text/html", kDocument},
      {base + first_letter_encoded(kDocument), "text/html", kDocument},
      {base + without_extension(kDocument), "text/html", kDocument},
      {base + std::string{kScript}, "text/javascript", kScript},
      {base + std::string{kStyle}, "text/css", kStyle},
      {base + with_last_slash(kScript, "\\"), "text/javascript", kScript},
      {base + with_last_slash(kScript, "//"), "text/javascript", kScript},
      {base + with_last_slash(kScript, "/./"), "text/javascript", kScript},
      {base + folder_of(kScript) + "/.." + document, "text/html", kDocument},
      {base + upper(kScript), "text/javascript", kDocument},
      {base + "/foo.css", "text/css", kDocument},
      {base + "/foo.png", "text/html", kDocument},
      {base + "/foo.ico", "text/html", kDocument},
  };
  for (const Case& c : cases) {
    const dremin::AssetResponse response = dremin::answer_asset_request(*bundle, c.url, kOrigin);
    EXPECT_EQ(response.status, 200) << c.url;
    // The whole list is compared, so an additional header or another order fails as well.
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                    {"Access-Control-Allow-Origin", std::string(kOrigin)},
                                    {"Content-Type", std::string(c.type)}}))
        << c.url;
    EXPECT_EQ(response.body, dist_file(c.served)) << c.url;
  }
  // Each answer is decoded anew, and alike.
  const auto first = dremin::answer_asset_request(*bundle, base + "/", kOrigin);
  const auto second = dremin::answer_asset_request(*bundle, base + "/", kOrigin);
  EXPECT_EQ(first.body, second.body);
}

}  // namespace
