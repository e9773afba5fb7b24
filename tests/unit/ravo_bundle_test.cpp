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

constexpr std::string_view kOrigin = "dremin://localhost";
constexpr std::string_view kDocument = "/index.html";
constexpr std::string_view kScript = "/assets/index-BX7T4ELo.js";
constexpr std::string_view kStyle = "/assets/index-0Y_Rzos9.css";

Bytes dist_file(std::string_view path) {
  std::ifstream in(fs::path(RAVO_DIST_DIR) / fs::path(path.substr(1)), std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the bundler's encoder settings make of a file; the encoder is deterministic.
Bytes brotli_encode(const Bytes& content) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 64;
  Bytes stream(size);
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
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

class RavoBundle : public ::testing::Test {
 protected:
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
  EXPECT_EQ(expected.size(), 53u);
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
  const Case cases[] = {
      {base, "text/html", kDocument},
      {base + "/", "text/html", kDocument},
      {base + "/index.html?x=1", "text/html", kDocument},
      {base + "/index.html#top", "text/html", kDocument},
      {base + "/index.html/", "text/html", kDocument},
      {base + "/%69ndex.ht%6Dl", "text/html", kDocument},
      {base + "/index", "text/html", kDocument},
      {base + "/assets/index-BX7T4ELo.js", "text/javascript", kScript},
      {base + "/assets/index-0Y_Rzos9.css", "text/css", kStyle},
      {base + "/assets\\index-BX7T4ELo.js", "text/javascript", kScript},
      {base + "/assets//index-BX7T4ELo.js", "text/javascript", kScript},
      {base + "/assets/./index-BX7T4ELo.js", "text/javascript", kScript},
      {base + "/assets/../index.html", "text/html", kDocument},
      {base + "/ASSETS/INDEX-BX7T4ELO.JS", "text/javascript", kDocument},
      {base + "/foo.css", "text/css", kDocument},
      {base + "/foo.png", "text/html", kDocument},
      {base + "/foo.ico", "text/html", kDocument},
  };
  for (const Case& c : cases) {
    const dremin::AssetResponse response = dremin::answer_asset_request(*bundle, c.url, kOrigin);
    EXPECT_EQ(response.status, 200) << c.url;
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
