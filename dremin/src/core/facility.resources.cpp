// The "resources" facility: closes what the other facilities handed to pages by resource id.
#include <cstdint>
#include <limits>

#include "core/facility.hpp"

namespace dremin {

using nlohmann::json;

std::unique_ptr<Facility> make_resources_facility(Application& app) {
  CommandMap commands{
      {"close",
       [](const FacilityCall& call) -> CommandResult {
         auto rid = call.arg("rid");
         if (!rid) return rid.error();
         if (!rid->is_number_unsigned() ||
             rid->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max() ||
             !call.app.resources().close(static_cast<std::uint32_t>(rid->get<std::uint64_t>()))) {
           return Error{"resource " + rid->dump() + " not found"};
         }
         return json();
       }},
  };
  return std::make_unique<CommandTable>(app, "resources", std::move(commands));
}

}  // namespace dremin
