/*
 * Keeps shared resources under ids counted up from 1; closing an id drops only the table's share,
 * so other holders keep the resource alive.
 */
#include "core/resource_table.hpp"

namespace dremin {

std::uint32_t ResourceTable::add(std::shared_ptr<void> resource, std::string kind) {
  const std::uint32_t id = next_++;
  resources_.emplace(id, Entry{std::move(resource), std::move(kind)});
  return id;
}

bool ResourceTable::close(std::uint32_t id) {
  return resources_.erase(id) > 0;
}

}  // namespace dremin
