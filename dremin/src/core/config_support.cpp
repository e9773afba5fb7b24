// The default check, made from the table of fields (core/config_fields.hpp): a field set to
// anything but its default passes when the core or the backend acts on it.
#include "core/config_support.hpp"

#include <type_traits>

namespace dremin {
namespace {

// Whether the row's field of `record` (the record itself or, for a security field, the
// application's security record) equals that of `defaults`.
template <typename Row, typename Holder>
bool holds_default(const Row& row, const Holder& record, const Holder& defaults) {
  if constexpr (std::is_same_v<typename Row::record_type, Holder>) {
    return record.*row.member == defaults.*row.member;
  } else {
    return record.security.*row.member == defaults.security.*row.member;
  }
}

template <typename Rows>
void list_rows(const Rows& rows, bool window_fields, std::vector<SettingField>& out) {
  find_row(rows, 0, [&](const auto& row, std::size_t /*id*/) {
    out.push_back({row.name, row.actor, window_fields});
    return false;
  });
}

// The first row of `rows` whose field in `record` is set, that neither the core nor the
// backend acts on; `defaults` is the default of the same record.
template <typename Rows, typename Holder>
Status check_rows(const Rows& rows, std::size_t first_id, const Holder& record,
                  const Holder& defaults, const SettingSet& honoured, std::string_view prefix) {
  std::string_view refused;
  find_row(rows, first_id, [&](const auto& row, std::size_t id) {
    if (row.actor == SettingActor::Core || honoured.contains(id) ||
        holds_default(row, record, defaults)) {
      return false;
    }
    refused = row.name;
    return true;
  });
  if (refused.empty()) return Done{};
  return Error{std::string{prefix} + std::string{refused} + " is not supported on this platform"};
}

}  // namespace

std::span<const SettingField> checked_setting_fields() {
  static const std::vector<SettingField> fields = [] {
    std::vector<SettingField> all;
    all.reserve(kSettingCount);
    list_rows(kWindowFields, true, all);
    list_rows(kAppFields, false, all);
    return all;
  }();
  return fields;
}

std::vector<std::string_view> SettingSet::names() const {
  std::vector<std::string_view> named;
  const auto fields = checked_setting_fields();
  for (std::size_t id = 0; id < fields.size(); ++id) {
    if (contains(id)) named.push_back(fields[id].name);
  }
  return named;
}

Status check_config_support(const AppConfig& config, const SettingSet& honoured) {
  // One default record per type, shared by every row's check.
  static const AppConfig default_app{};
  if (auto checked = check_rows(kAppFields, kWindowFieldCount, config, default_app, honoured, "");
      !checked) {
    return checked;
  }
  for (const WindowConfig& window : config.windows) {
    if (auto checked = check_window_support(window, honoured); !checked) {
      return checked;
    }
  }
  return Done{};
}

Status check_window_support(const WindowConfig& window, const SettingSet& honoured) {
  static const WindowConfig default_window{};
  return check_rows(kWindowFields, 0, window, default_window, honoured,
                    "windows[" + window.label + "].");
}

}  // namespace dremin
