// The bundle's operations: Brotli decoding, the perfect-hash index, Get, Iterate and the hash
// sources, on a bundle that the asset bundler made from tests/fixtures/assets and on bundles
// assembled here.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "asset_test_support.hpp"
#include "core/perfect_hash_builder.hpp"
#include "dremin/assets.hpp"
#include "dremin_test/fixture/asset_bundle.hpp"

namespace dremin {
namespace {

using testing::brotli_encode;
using testing::bytes_of;
using testing::OwnedBundle;
namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The macro has to name the folder the generated bundle was made from, because the tests below
// compare that bundle's content with the files found here.
const fs::path kFixtureDir = DREMIN_ASSET_FIXTURE_DIR;

// Opened in binary mode so that line endings reach the comparison unchanged. A file that cannot be
// opened gives an empty vector and no failure here, so it shows up only as a mismatch in the
// caller.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below the fixture folder, keyed as the bundle keys it.
std::map<std::string, std::vector<std::uint8_t>> fixture_files() {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(kFixtureDir)) {
    // The recursive walk also yields the folders themselves, which have no key in a bundle.
    if (!entry.is_regular_file()) continue;
    // The generic form writes "/" between segments on each platform, so "sub/deep/a.mjs" becomes
    // the key "/sub/deep/a.mjs" even where the native separator is a backslash.
    files["/" + entry.path().lexically_relative(kFixtureDir).generic_string()] =
        read_file(entry.path());
  }
  return files;
}

// Builds the quoted source expression used in a content-security policy, computed here with
// OpenSSL so that the bundler's hashes are compared with an independent result.
std::string sha256_source(const std::vector<std::uint8_t>& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(content.data(), content.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char base64[128];
  // A SHA-256 digest has 32 bytes, which Base64 writes as 11 groups of 4, so length is 44. The
  // call also writes a terminating zero that it does not count, and the buffer has room for it.
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

// ---- Brotli ----

TEST(BrotliDecode, DecodesOnlyWholeValidStreams) {
  const std::string content = "<!doctype html>\n" + std::string(3000, 'x') + "Ch\xC3\xA0o\n";
  const std::vector<std::uint8_t> stream = brotli_encode(content);
  ASSERT_EQ(brotli_decode(stream), bytes_of(content));

  // One byte short and one byte too many: the decoder has to insist that the stream ends, and that
  // it ends exactly where the input does.
  std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 1);
  std::vector<std::uint8_t> trailing = stream;
  trailing.push_back(0x00);
  // Brotli carries no checksum, so only structural damage shows: here a reserved window size.
  const std::vector<std::uint8_t> reserved_window = {0x11, 0x00};
  // The empty list stands for no input whatever, which is an error. It differs from the encoded
  // form of an empty file, which the next test decodes.
  const std::vector<std::uint8_t> rejected[] = {
      truncated, trailing, reserved_window, {}, bytes_of("not brotli at all"), {0x1B}};
  for (const auto& bytes : rejected) {
    EXPECT_EQ(brotli_decode(bytes), std::nullopt) << ::testing::PrintToString(bytes);
  }
}

TEST(BrotliDecode, EmptyFileAndTheSizeLimit) {
  // The result is present but empty. Callers depend on this to tell a file without content from a
  // stream that failed.
  EXPECT_EQ(brotli_decode(brotli_encode("")), std::vector<std::uint8_t>{});
  // A stream that expands a thousandfold stops at the limit instead of allocating on.
  const std::vector<std::uint8_t> bomb = brotli_encode(std::string(1 << 20, 'a'));
  // The limit is inclusive: 1048576 bytes are refused at a limit of 1048575 and accepted at
  // 1048576.
  EXPECT_EQ(brotli_decode(bomb, (1 << 20) - 1), std::nullopt);
  EXPECT_EQ(brotli_decode(bomb, 1 << 20)->size(), std::size_t{1} << 20);
}

// ---- the index ----

TEST(PerfectHashIndex, GivesEveryKeyACellOfItsOwn) {
  for (const std::size_t count : {1, 2, 3, 17, 1000}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i)
      keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    const auto tables = build_perfect_hash(views);
    ASSERT_TRUE(tables) << count;
    // There are as many cells as keys, so no slot is left empty and an array laid out by slot
    // needs no filler.
    ASSERT_EQ(tables->cells.size(), count);
    std::set<std::size_t> slots;
    for (std::size_t slot = 0; slot < count; ++slot) {
      // slot_keys goes from a slot to the position of its key in the input, and slot_of goes back
      // from the key to the slot. Since slot_of gives one answer for a key, the round trip can
      // succeed for each slot only if no two slots name the same key.
      const std::size_t key = tables->slot_keys[slot];
      EXPECT_EQ(tables->view().slot_of(keys[key]), slot) << keys[key];
      slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), count);
    // The same keys always give the same tables, so the generated file does not change.
    const auto again = build_perfect_hash(views);
    // Seed, pilots and slot order are compared one by one, since a change in any of them would
    // alter the tables written out.
    EXPECT_EQ(again->seed, tables->seed);
    EXPECT_EQ(again->pilots, tables->pilots);
    EXPECT_EQ(again->slot_keys, tables->slot_keys);
  }
}

// Two equal keys would need the same slot, so the build reports failure instead of dropping one of
// them.
TEST(PerfectHashIndex, RefusesDuplicatesAndAnswersNothingWhenEmpty) {
  const std::vector<std::string_view> duplicates = {"/a", "/b", "/a"};
  EXPECT_FALSE(build_perfect_hash(duplicates));
  EXPECT_EQ(PerfectHashIndex{}.slot_of("/index.html"), std::nullopt);
  // Zero keys are a valid input, unlike duplicates: the build succeeds and its index answers
  // nothing. The temporary tables live until the end of the whole expression, so the view is still
  // valid during the lookup.
  EXPECT_EQ(build_perfect_hash({})->view().slot_of(""), std::nullopt);
}

// ---- the bundle the bundler made from the fixture folder ----

TEST(GeneratedBundle, IteratesEveryFileOnceAsABrotliStream) {
  const auto bundle = dremin_test::fixture::make_asset_bundle();
  const auto files = fixture_files();
  std::set<std::string> paths;
  for (const AssetEntry& entry : bundle->iterate()) {
    paths.insert(std::string(entry.path));
    // This stops the test on an unknown path, because files.at below would throw for it.
    ASSERT_TRUE(files.contains(std::string(entry.path))) << entry.path;
    EXPECT_EQ(brotli_decode(entry.stored), files.at(std::string(entry.path))) << entry.path;
    // Our streams declare a 22-bit window (the low four bits 1011); an empty file's stream is
    // the one-byte empty stream.
    if (!files.at(std::string(entry.path)).empty()) {
      EXPECT_EQ(entry.stored[0] & 0x0F, 0x0B) << entry.path;
    }
  }
  EXPECT_EQ(paths.size(), bundle->iterate().size());  // no path twice
  // Each path is known to be a fixture file and none occurs twice, so equal counts mean that no
  // fixture file is missing from the bundle.
  EXPECT_EQ(paths.size(), files.size());
  // Each path sits in the slot that the index gives it: Get finds every one.
  for (const auto& [path, content] : files) EXPECT_EQ(bundle->get(path), content) << path;
}

TEST(GeneratedBundle, GetComparesTheWholeKeyByteForByte) {
  const auto bundle = dremin_test::fixture::make_asset_bundle();
  // A full index can lead an unknown key to a slot that holds another file, so Get has to compare
  // the key stored there. The sv suffix keeps the embedded zero: that key has 12 characters, while
  // a plain literal would be read as the 11 of "/index.html", which exists.
  const std::string_view absent[] = {
      "/INDEX.HTML", "index.html", "/index.html/",    "/index.htm", "/index.html\0"sv, "",
      "/",           "/sub/deep",  "/sub/deep/A.mjs", "/missing.js"};
  for (const std::string_view key : absent) {
    EXPECT_EQ(bundle->get(key), std::nullopt) << ::testing::PrintToString(std::string(key));
  }
}

TEST(GeneratedBundle, HasAScriptHashSourceForEachScriptForEveryPage) {
  const auto bundle = dremin_test::fixture::make_asset_bundle();
  const auto files = fixture_files();
  // The order matters, as the lists are compared element by element: "/app.js" comes before
  // "/sub/deep/a.mjs". The keys queried below include a missing page and the empty key, which get
  // the same list because these hashes belong to no particular page.
  const std::vector<std::string> expected = {sha256_source(files.at("/app.js")),
                                             sha256_source(files.at("/sub/deep/a.mjs"))};
  for (const std::string_view key : {"/index.html", "/about.html", "/missing.html", ""}) {
    std::vector<std::string> sources;
    for (const PolicyHash& hash : bundle->hash_sources(key)) {
      EXPECT_EQ(hash.kind, PolicyHash::Kind::Script);
      sources.emplace_back(hash.source);
    }
    EXPECT_EQ(sources, expected) << key;
  }
  // 8 characters for the opening quote and "sha256-", 44 of Base64 and 1 closing quote make 53.
  EXPECT_EQ(expected[0].size(), 53u);
}

// ---- bundles assembled here ----

TEST(AssetBundle, AStreamThatFailsToDecodeGivesNothing) {
  std::vector<std::uint8_t> truncated = brotli_encode("<!doctype html><p>cut</p>");
  truncated.pop_back();
  // The index finds each of these keys, so a missing result can only come from decoding. One
  // damaged entry must not affect its neighbour "/good.js".
  const OwnedBundle owned({{"/good.js", brotli_encode("let a;")},
                           {"/cut.html", truncated},
                           {"/raw.txt", bytes_of("stored without Brotli")}});
  const AssetBundle bundle = owned.bundle();
  EXPECT_EQ(bundle.get("/good.js"), bytes_of("let a;"));
  EXPECT_EQ(bundle.get("/cut.html"), std::nullopt);
  EXPECT_EQ(bundle.get("/raw.txt"), std::nullopt);
}

TEST(AssetBundle, EmptyBundleAnswersNothing) {
  // A default-constructed bundle has no tables behind it, yet each operation has to give an empty
  // answer.
  const AssetBundle bundle;
  EXPECT_TRUE(bundle.iterate().empty());
  EXPECT_EQ(bundle.get("/index.html"), std::nullopt);
  EXPECT_TRUE(bundle.hash_sources("/index.html").empty());
}

TEST(AssetBundle, PageHashesFollowTheGlobalOnesForTheirPageOnly) {
  const PolicyHash global{PolicyHash::Kind::Script, "'sha256-global'"};
  const PolicyHash page_script{PolicyHash::Kind::Script, "'sha256-inline-script'"};
  const PolicyHash page_style{PolicyHash::Kind::Style, "'sha256-inline-style'"};
  // "/b.html" has a page entry with an empty list and "/c.html" has no entry. Both must end up
  // with the global hash alone.
  const OwnedBundle owned({{"/index.html", brotli_encode("<p>")}, {"/b.html", brotli_encode("")}},
                          {global}, {{"/index.html", {page_script, page_style}}, {"/b.html", {}}});
  const AssetBundle bundle = owned.bundle();
  const auto sources_of = [&](std::string_view key) {
    std::vector<std::pair<PolicyHash::Kind, std::string_view>> out;
    for (const PolicyHash& hash : bundle.hash_sources(key))
      out.emplace_back(hash.kind, hash.source);
    return out;
  };
  using Sources = std::vector<std::pair<PolicyHash::Kind, std::string_view>>;
  // The global hash comes first, then the page's own in the order of its list. Scripts and styles
  // stay mixed, so a caller has to sort them by kind.
  EXPECT_EQ(sources_of("/index.html"), (Sources{{global.kind, global.source},
                                                {page_script.kind, page_script.source},
                                                {page_style.kind, page_style.source}}));
  EXPECT_EQ(sources_of("/b.html"), (Sources{{global.kind, global.source}}));
  EXPECT_EQ(sources_of("/c.html"), (Sources{{global.kind, global.source}}));
  EXPECT_EQ(sources_of("/INDEX.html"), (Sources{{global.kind, global.source}}));
}

}  // namespace
}  // namespace dremin
