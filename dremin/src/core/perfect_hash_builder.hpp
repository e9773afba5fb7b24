// Builds the tables of a PerfectHashIndex over a set of keys. Used where the index is made:
// by the asset bundler at build time, and by tests that assemble bundles of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dremin/assets.hpp"

namespace dremin {

struct PerfectHashTables {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> cells;
  std::vector<std::uint32_t> pilots;
  // slot_keys[slot] is the position in the given keys of the key that the slot holds.
  std::vector<std::size_t> slot_keys;

  [[nodiscard]] PerfectHashIndex view() const { return {seed, cells, pilots}; }
};

// A minimal index over `keys`: as many cells as keys, each key a cell of its own, and the
// slots numbered in cell order. Nothing when two keys are equal. The search is deterministic,
// so the same keys always give the same tables.
std::optional<PerfectHashTables> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace dremin
