// A window description given as JSON: the keys are the field names of WindowConfig
// ("alwaysOnTop", "minWidth"); a key left out keeps the shell's default.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "dremin/config.hpp"
#include "dremin/result.hpp"

namespace dremin {

// Reads one window description. Refuses, naming the key, a key that is not a field of the
// record and a value of the wrong type or out of its range; a description that is not a JSON
// object is refused as a whole.
[[nodiscard]] Result<WindowConfig> window_config_from_json(const nlohmann::json& description);

// Refuses a label that a window cannot have: a label names its window in capabilities (as a
// glob), in events and in the page's calls, so it is one or more letters, digits, "-", "/", ":"
// and "_", and nothing else.
[[nodiscard]] Status check_window_label(std::string_view label);

}  // namespace dremin
