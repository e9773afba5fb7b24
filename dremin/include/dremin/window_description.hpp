// A window description given as JSON: the keys are the field names of WindowConfig
// ("alwaysOnTop", "minWidth"); a key left out keeps the shell's default.
#pragma once

#include <nlohmann/json.hpp>

#include "dremin/config.hpp"
#include "dremin/result.hpp"

namespace dremin {

// Reads one window description. Refuses, naming the key, a key that is not a field of the
// record and a value of the wrong type or out of its range; a description that is not a JSON
// object is refused as a whole.
[[nodiscard]] Result<WindowConfig> window_config_from_json(const nlohmann::json& description);

}  // namespace dremin
