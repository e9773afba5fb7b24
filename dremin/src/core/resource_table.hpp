// Values that several facilities hand out to pages by id (images now; menus and trays would
// join). Ids are never reused within an application.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace dremin {

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource, std::string kind);
  // The resource `id` if it is of `kind`, else null.
  template <typename T>
  [[nodiscard]] std::shared_ptr<T> get(std::uint32_t id, std::string_view kind) const {
    const auto found = resources_.find(id);
    if (found == resources_.end() || found->second.kind != kind) {
      return nullptr;
    }
    return std::static_pointer_cast<T>(found->second.value);
  }
  // Forgets `id`; false when there is no such resource.
  bool close(std::uint32_t id);

 private:
  struct Entry {
    std::shared_ptr<void> value;
    std::string kind;
  };
  std::map<std::uint32_t, Entry> resources_;
  std::uint32_t next_ = 1;
};

}  // namespace dremin
