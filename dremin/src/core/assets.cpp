#include "dremin/assets.hpp"

#include <algorithm>
#include <numeric>

#include "core/perfect_hash_builder.hpp"

namespace dremin {
namespace {

// The finaliser of splitmix64: spreads every input bit over the whole word.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

}  // namespace

std::uint64_t PerfectHashIndex::hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xCBF29CE484222325ULL ^ mix(seed);  // FNV-1a over the bytes, then mixed
  for (const char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001B3ULL;
  }
  return mix(h);
}

std::size_t PerfectHashIndex::bucket_of(std::uint64_t key_hash, std::size_t bucket_count) {
  return static_cast<std::size_t>((key_hash >> 32) % bucket_count);
}

std::size_t PerfectHashIndex::cell_of(std::uint64_t key_hash, std::uint32_t pilot,
                                      std::size_t cell_count) {
  return static_cast<std::size_t>(mix(key_hash ^ mix(pilot)) % cell_count);
}

std::optional<std::size_t> PerfectHashIndex::slot_of(std::string_view key) const {
  if (cells.empty() || pilots.empty()) return std::nullopt;
  const std::uint64_t h = hash(key, seed);
  const std::int32_t slot = cells[cell_of(h, pilots[bucket_of(h, pilots.size())], cells.size())];
  if (slot < 0) return std::nullopt;
  return static_cast<std::size_t>(slot);
}

namespace {

bool has_duplicates(std::span<const std::string_view> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  // The ranges versions of these two make GCC 12 at -O2 report the vector's release as a
  // free of memory not from the heap (a false -Wfree-nonheap-object), which fails the build.
  // NOLINTBEGIN(modernize-use-ranges)
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  // NOLINTEND(modernize-use-ranges)
}

// The cells that `pilot` gives the keys of one bucket, when every one is free and they differ.
bool cells_for_pilot(const std::vector<std::size_t>& members, std::span<const std::uint64_t> hashes,
                     std::uint64_t pilot, const std::vector<std::size_t>& slot_keys,
                     std::vector<std::size_t>& cells) {
  const std::size_t n = slot_keys.size();  // n marks a free cell
  cells.clear();
  for (const std::size_t key : members) {
    const std::size_t cell =
        PerfectHashIndex::cell_of(hashes[key], static_cast<std::uint32_t>(pilot), n);
    if (slot_keys[cell] != n || std::ranges::find(cells, cell) != cells.end()) {
      return false;
    }
    cells.push_back(cell);
  }
  return true;
}

// Places the keys of `bucket` with the first pilot below `max_pilot` that fits them all.
bool place_bucket(std::size_t bucket, const std::vector<std::size_t>& members,
                  std::span<const std::uint64_t> hashes, std::uint64_t max_pilot,
                  PerfectHashTables& tables) {
  std::vector<std::size_t> cells;
  for (std::uint64_t pilot = 0; pilot < max_pilot; ++pilot) {
    if (cells_for_pilot(members, hashes, pilot, tables.slot_keys, cells)) {
      tables.pilots[bucket] = static_cast<std::uint32_t>(pilot);
      for (std::size_t k = 0; k < cells.size(); ++k) {
        tables.slot_keys[cells[k]] = members[k];
      }
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<PerfectHashTables> build_perfect_hash(std::span<const std::string_view> keys) {
  const std::size_t n = keys.size();
  if (n == 0) return PerfectHashTables{};
  if (has_duplicates(keys)) return std::nullopt;
  // One key per bucket on average; the fullest buckets are placed first, while the table is
  // still empty, and the last single keys find the remaining cells after about n tries each.
  const std::size_t bucket_count = n;
  const std::uint64_t max_pilot = std::max<std::uint64_t>(std::uint64_t{1} << 16, 64 * n);
  std::vector<std::uint64_t> hashes(n);
  for (std::uint64_t seed = 0; seed < 1024; ++seed) {
    for (std::size_t i = 0; i < n; ++i) hashes[i] = PerfectHashIndex::hash(keys[i], seed);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
      buckets[PerfectHashIndex::bucket_of(hashes[i], bucket_count)].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(
        order, [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHashTables tables;
    tables.seed = seed;
    tables.pilots.assign(bucket_count, 0);
    tables.slot_keys.assign(n, n);  // n marks a free cell
    bool placed_all = true;
    for (const std::size_t bucket : order) {
      if (buckets[bucket].empty()) break;
      if (!place_bucket(bucket, buckets[bucket], hashes, max_pilot, tables)) {
        placed_all = false;  // keys whose hashes cannot be told apart: try another seed
        break;
      }
    }
    if (!placed_all) continue;
    tables.cells.resize(n);
    std::iota(tables.cells.begin(), tables.cells.end(), std::int32_t{0});
    return tables;
  }
  return std::nullopt;
}

AssetBundle::AssetBundle(std::span<const AssetEntry> entries, PerfectHashIndex index,
                         std::span<const PolicyHash> global_hashes,
                         PerfectHashIndex page_hash_index,
                         std::span<const std::span<const PolicyHash>> page_hashes,
                         std::span<const std::string_view> page_hash_keys)
    : entries_(entries),
      index_(index),
      global_hashes_(global_hashes),
      page_hash_index_(page_hash_index),
      page_hashes_(page_hashes),
      page_hash_keys_(page_hash_keys) {}

AssetBundle::AssetBundle() = default;

std::optional<std::vector<std::uint8_t>> AssetBundle::get(std::string_view key) const {
  const std::optional<std::size_t> slot = index_.slot_of(key);
  if (!slot || *slot >= entries_.size()) return std::nullopt;
  const AssetEntry& entry = entries_[*slot];
  if (entry.path != key) return std::nullopt;
  return brotli_decode(entry.stored);  // decoded anew each time; nothing is cached
}

std::vector<PolicyHash> AssetBundle::hash_sources(std::string_view key) const {
  std::vector<PolicyHash> sources(global_hashes_.begin(), global_hashes_.end());
  const std::optional<std::size_t> slot = page_hash_index_.slot_of(key);
  if (slot && *slot < page_hashes_.size() && *slot < page_hash_keys_.size() &&
      page_hash_keys_[*slot] == key) {
    sources.insert(sources.end(), page_hashes_[*slot].begin(), page_hashes_[*slot].end());
  }
  return sources;
}

}  // namespace dremin
