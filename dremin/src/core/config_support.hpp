// Which configuration fields a running application acts on. A field that nothing acts on
// must not be set: start-up refuses a configuration that sets one to anything but its default,
// naming it ("windows[main].transparent is not supported on this platform").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dremin/config.hpp"
#include "dremin/result.hpp"

namespace dremin {

// Who acts on a field: the core on every platform (the page scripts, the local origin's
// answers, window bookkeeping), or the backend, which lists the fields it honours.
enum class SettingActor : std::uint8_t { Core, Backend };

// A field's name as a backend lists it: a WindowConfig field as it is named in config.hpp
// ("transparent"), an AppConfig field likewise ("trayIcon"), a SecurityConfig field with its
// record's name ("security.headers").
struct SettingField {
  std::string_view name;
  SettingActor actor;
  bool is_window_field;
};

// Every checked field, window fields first, in the order of config.hpp.
[[nodiscard]] std::span<const SettingField> checked_setting_fields();

// Refuses the first field of `config` (application, security, then each window in order) set
// to anything but its default when neither the core nor the backend (through `honoured`) acts
// on it.
[[nodiscard]] Status check_config_support(const AppConfig& config,
                                          std::span<const std::string_view> honoured);
// The same check for one window, as a window opened at run time is checked.
[[nodiscard]] Status check_window_support(const WindowConfig& window,
                                          std::span<const std::string_view> honoured);

}  // namespace dremin
