// Which configuration fields a running application acts on. A field that nothing acts on
// must not be set: start-up refuses a configuration that sets one to anything but its default,
// naming it ("windows[main].transparent is not supported on this platform").
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_fields.hpp"
#include "dremin/config.hpp"
#include "dremin/result.hpp"

namespace dremin {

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

namespace detail {
// Never defined: a name that is not in the table, or one given twice, makes the set's
// constant evaluation call it, which the compiler reports under this name.
void not_a_configuration_field_or_named_twice();
}  // namespace detail

// A set of the table's fields, written as their names; a name that is not a field fails the
// build.
class SettingSet {
 public:
  constexpr SettingSet() = default;
  consteval SettingSet(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      std::size_t found = kSettingCount;
      const auto match = [&](const auto& row, std::size_t id) {
        if (row.name != name) return false;
        found = id;
        return true;
      };
      if (!find_row(kWindowFields, 0, match)) find_row(kAppFields, kWindowFieldCount, match);
      if (found == kSettingCount || members_.at(found)) {
        detail::not_a_configuration_field_or_named_twice();
      }
      members_.at(found) = true;
    }
  }

  [[nodiscard]] constexpr bool contains(std::size_t id) const { return members_.at(id); }
  // The members' names, in the table's order.
  [[nodiscard]] std::vector<std::string_view> names() const;

 private:
  std::array<bool, kSettingCount> members_{};
};

// Refuses the first field of `config` (application, security, then each window in order) set
// to anything but its default when neither the core nor the backend (through `honoured`) acts
// on it.
[[nodiscard]] Status check_config_support(const AppConfig& config, const SettingSet& honoured);
// The same check for one window, as a window opened at run time is checked.
[[nodiscard]] Status check_window_support(const WindowConfig& window, const SettingSet& honoured);

}  // namespace dremin
