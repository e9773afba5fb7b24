// Bundles assembled inside a test, with real Brotli streams and a real perfect-hash index, for
// cases that a bundle made from files cannot show (streams that fail to decode, page hashes).
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/perfect_hash_builder.hpp"
#include "dremin/assets.hpp"

namespace dremin::testing {

// Takes the bytes as they are, so text that is not valid UTF-8 can be used for damaged input as
// well.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

inline std::vector<std::uint8_t> brotli_encode(std::string_view content) {
  // size goes in as the capacity of the buffer and comes back as the number of bytes written,
  // which is why the vector is shortened afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 64;
  std::vector<std::uint8_t> stream(size);
  // The window of 22 bits is the one that the test of the generated bundle expects of the
  // bundler's streams.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                             stream.data())) {
    throw std::runtime_error("Brotli encoding failed");
  }
  stream.resize(size);
  return stream;
}

// Owns the storage that an AssetBundle refers to. Neither copied nor moved, so the bundle's
// views stay valid for as long as this object lives.
class OwnedBundle {
 public:
  // `streams`: path -> stored bytes (already Brotli, or deliberately not).
  explicit OwnedBundle(std::map<std::string, std::vector<std::uint8_t>> streams,
                       std::vector<PolicyHash> global_hashes = {},
                       std::map<std::string, std::vector<PolicyHash>> page_hashes = {})
      : global_hashes_(std::move(global_hashes)) {
    // Collected in map order first, because the index decides the final order and needs the
    // complete list of keys before it can be built.
    std::vector<std::string> paths;
    std::vector<std::vector<std::uint8_t>> stored;
    for (auto& [path, bytes] : streams) {
      paths.push_back(path);
      stored.push_back(std::move(bytes));
    }
    index_ = build(paths);
    // Entries are laid out by slot, since a lookup uses the slot as a position in this array. With
    // slot_keys {2, 0, 1} the third path comes first. Moving out of stored is fine because each
    // key occurs once in slot_keys.
    for (const std::size_t key : index_.slot_keys) {
      paths_.push_back(paths[key]);
      stored_.push_back(std::move(stored[key]));
    }
    // Runs only after both vectors are complete: growing paths_ would move its strings, and a
    // short string keeps its characters inside the object, so earlier references to them would
    // dangle.
    for (std::size_t slot = 0; slot < paths_.size(); ++slot) {
      entries_.push_back(AssetEntry{paths_[slot], stored_[slot]});
    }

    std::vector<std::string> page_keys;
    std::vector<std::vector<PolicyHash>> page_lists;
    for (auto& [key, list] : page_hashes) {
      page_keys.push_back(key);
      page_lists.push_back(std::move(list));
    }
    // Without page hashes this builds an index over zero keys, which succeeds, so that case needs
    // no branch.
    page_index_ = build(page_keys);
    for (const std::size_t key : page_index_.slot_keys) {
      page_keys_.push_back(page_keys[key]);
      page_lists_.push_back(std::move(page_lists[key]));
    }
    // The same order applies as for the entries: views are taken once the vectors behind them have
    // stopped growing.
    for (std::size_t slot = 0; slot < page_keys_.size(); ++slot) {
      page_key_views_.push_back(page_keys_[slot]);
      page_list_views_.push_back(page_lists_[slot]);
    }
  }
  // Declaring these also keeps the compiler from generating moves.
  OwnedBundle(const OwnedBundle&) = delete;
  OwnedBundle& operator=(const OwnedBundle&) = delete;

  // The result only refers to this object's members, so it must not outlive it. Calling this
  // repeatedly is fine.
  [[nodiscard]] AssetBundle bundle() const {
    return AssetBundle(entries_, index_.view(), global_hashes_, page_index_.view(),
                       page_list_views_, page_key_views_);
  }

 private:
  // Keys come from maps and are therefore distinct, so a duplicate cannot be the cause of a
  // failure. The tables name keys by position, which lets the local views go when this returns.
  static PerfectHashTables build(const std::vector<std::string>& keys) {
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    auto tables = build_perfect_hash(views);
    if (!tables) throw std::runtime_error("no perfect-hash index over the test keys");
    return *tables;
  }

  // This and the next two vectors run in parallel, in the slot order of index_. Changing one alone
  // would make lookups return another file's data.
  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> stored_;
  std::vector<AssetEntry> entries_;
  PerfectHashTables index_;
  std::vector<PolicyHash> global_hashes_;
  PerfectHashTables page_index_;
  std::vector<std::string> page_keys_;
  std::vector<std::vector<PolicyHash>> page_lists_;
  std::vector<std::string_view> page_key_views_;
  std::vector<std::span<const PolicyHash>> page_list_views_;
};

}  // namespace dremin::testing
