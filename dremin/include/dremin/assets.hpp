// The compiled-in front end: files stored as Brotli streams, keyed by path, with a
// perfect-hash index made when the application is built, and the shell's asset-provider
// interface through which the local origin is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dremin {

struct SecurityConfig;  // dremin/config.hpp

struct AssetEntry {
  std::string_view path;                 // begins with "/"; compared byte for byte
  std::span<const std::uint8_t> stored;  // the whole file as one Brotli stream
};

struct PolicyHash {
  enum class Kind : std::uint8_t { Script, Style };
  Kind kind;
  std::string_view source;  // 'sha256-<base64>'
};

// An exact-match index from a text key to a slot, built at build time by hash and displace:
// one hash of the key with `seed` picks a bucket, whose pilot scrambles that same hash into a
// cell of `cells`; the cell holds the slot, or -1. The caller still compares the key with the
// slot's own, since a key that was not indexed lands in some cell too. An index without cells
// answers nothing.
struct PerfectHashIndex {
  std::uint64_t seed = 0;
  std::span<const std::int32_t> cells;
  std::span<const std::uint32_t> pilots;  // one per bucket

  [[nodiscard]] std::optional<std::size_t> slot_of(std::string_view key) const;
  static std::uint64_t hash(std::string_view key, std::uint64_t seed);
  // The cell that a key of hash `key_hash` occupies in a table of `cell_count` cells.
  static std::size_t cell_of(std::uint64_t key_hash, std::uint32_t pilot, std::size_t cell_count);
  static std::size_t bucket_of(std::uint64_t key_hash, std::size_t bucket_count);
};

// What the shell asks of whatever provides the files of its local origin.
class AssetProvider {
 public:
  AssetProvider() = default;
  AssetProvider(const AssetProvider&) = delete;
  AssetProvider& operator=(const AssetProvider&) = delete;
  AssetProvider(AssetProvider&&) = delete;
  AssetProvider& operator=(AssetProvider&&) = delete;
  virtual ~AssetProvider() = default;
  // Called once when the application is set up.
  virtual void setup() = 0;
  // The file's decoded bytes, or nothing when the key names no file (or it fails to decode).
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> get(
      std::string_view key) const = 0;
  // Every entry as (path, stored bytes), in slot order.
  [[nodiscard]] virtual std::span<const AssetEntry> iterate() const = 0;
  // The hash sources that apply to the HTML page named by `key`.
  [[nodiscard]] virtual std::vector<PolicyHash> hash_sources(std::string_view key) const = 0;
};

class AssetBundle final : public AssetProvider {
 public:
  AssetBundle(std::span<const AssetEntry> entries, PerfectHashIndex index,
              std::span<const PolicyHash> global_hashes, PerfectHashIndex page_hash_index,
              std::span<const std::span<const PolicyHash>> page_hashes,
              std::span<const std::string_view> page_hash_keys);
  // An empty bundle: every request gets the not-found response.
  AssetBundle();

  void setup() override {}
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  [[nodiscard]] std::span<const AssetEntry> iterate() const override { return entries_; }
  [[nodiscard]] std::vector<PolicyHash> hash_sources(std::string_view key) const override;

 private:
  std::span<const AssetEntry> entries_;
  PerfectHashIndex index_;
  std::span<const PolicyHash> global_hashes_;
  PerfectHashIndex page_hash_index_;
  std::span<const std::span<const PolicyHash>> page_hashes_;
  std::span<const std::string_view> page_hash_keys_;
};

// Decodes one whole Brotli stream; nothing when it is not a valid, complete stream (truncated,
// corrupt, or followed by further bytes) or when it would decode to more than `max_size` bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored,
                                                       std::size_t max_size = std::size_t{1} << 30);

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;

  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// Answers one request to the local origin `origin` (e.g. "dremin://localhost") from
// `assets`: path normalisation, the candidate keys, content type and the not-found response.
// With a content-security policy in `security`, every answer carries it, an HTML page's
// completed with the page's hash sources; the configured headers follow the shell's own.
AssetResponse answer_asset_request(const AssetProvider& assets, std::string_view url,
                                   std::string_view origin, const SecurityConfig& security);
// The same with no content-security policy of the application's. (Generated bundles include
// this header; an overload keeps the configuration's declarations and the JSON library out of
// them.)
AssetResponse answer_asset_request(const AssetProvider& assets, std::string_view url,
                                   std::string_view origin);

}  // namespace dremin
