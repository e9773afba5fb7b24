// The reader of a window description: each row of the table of window fields
// (core/config_fields.hpp) read with the reader of its value type.
#include "dremin/window_description.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "core/config_fields.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// What a value is, in the words of the refusal: "expected a number, found a string".
std::string_view kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a flag";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::discarded:
    case json::value_t::binary:
      return "a value";
    // Signed, unsigned and floating-point numbers are separate types in the library and all land
    // here.
    default:
      return "a number";
  }
}

// For a value of the wrong kind: the message names the kind found, not its content. A value of the
// right kind with unusable content goes through out_of_range instead.
Error wrong(std::string_view key, std::string_view expected, const json& found) {
  return Error{"invalid value for `" + std::string{key} + "` in the window description: expected " +
               std::string{expected} + ", found " + std::string{kind_of(found)}};
}

Error out_of_range(std::string_view key, std::string_view what) {
  return Error{"invalid value for `" + std::string{key} +
               "` in the window description: " + std::string{what}};
}

// ---- the value kinds ----

Result<bool> read_flag(std::string_view key, const json& value) {
  // Nothing is converted: 1 and "true" are refused as flags.
  if (!value.is_boolean()) return wrong(key, "a flag", value);
  return value.get<bool>();
}

Result<std::string> read_text(std::string_view key, const json& value) {
  if (!value.is_string()) return wrong(key, "a string", value);
  return value.get<std::string>();
}

Result<double> read_number(std::string_view key, const json& value) {
  if (!value.is_number()) return wrong(key, "a number", value);
  // Integers are accepted too and widened to double, so 800 and 800.0 read the same.
  const double number = value.get<double>();
  // JSON text has no notation for infinity or NaN, but a json value built in native code can hold
  // either.
  if (!std::isfinite(number)) return out_of_range(key, "the number is not finite");
  return number;
}

Result<std::uint8_t> read_byte(std::string_view key, const json& value) {
  // A float is refused even when whole, so 12.0 is not a byte. Unsigned values above the int64
  // range turn negative in the conversion and fail the first comparison.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() > 255) {
    return wrong(key, "whole numbers from 0 to 255", value);
  }
  return static_cast<std::uint8_t>(value.get<std::int64_t>());
}

Result<LogicalPosition> read_position(std::string_view key, const json& value) {
  // Two entries with both names present leave no room for an extra key. The check also has to
  // precede the lookups below, since operator[] on a const object requires the key to exist.
  if (!value.is_object() || value.size() != 2 || !value.contains("x") || !value.contains("y")) {
    return wrong(key, "an object with the numbers `x` and `y`", value);
  }
  auto x = read_number(key, value["x"]);
  // An error in a coordinate is reported under the field's own key, not under "x" or "y".
  if (!x) return x.error();
  auto y = read_number(key, value["y"]);
  if (!y) return y.error();
  return LogicalPosition{*x, *y};
}

// A flag, or a margin as {"width", "height"}: the space kept free on each side.
Result<PreventOverflow> read_prevent_overflow(std::string_view key, const json& value) {
  // The flag form is tried first; an object must then pass the same exact-keys test as a position
  // before its members are looked up.
  if (value.is_boolean()) return PreventOverflow{value.get<bool>()};
  if (!value.is_object() || value.size() != 2 || !value.contains("width") ||
      !value.contains("height")) {
    return wrong(key, "a flag or an object with the numbers `width` and `height`", value);
  }
  auto width = read_number(key, value["width"]);
  if (!width) return width.error();
  auto height = read_number(key, value["height"]);
  if (!height) return height.error();
  return PreventOverflow{LogicalPosition{*width, *height}};
}

Result<Url> read_url(std::string_view key, const json& value) {
  auto text = read_text(key, value);
  if (!text) return text.error();
  auto url = Url::parse(*text);
  // Text that does not parse is an error for these fields, unlike the page address, where it is
  // taken as a path in the bundle.
  if (!url) return out_of_range(key, url.error().message);
  return *url;
}

// [red, green, blue] or [red, green, blue, alpha], one byte each.
Result<Color> read_color(std::string_view key, const json& value) {
  if (!value.is_array() || value.size() < 3 || value.size() > 4) {
    return wrong(key, "an array of 3 or 4 bytes", value);
  }
  Color color;
  // The order of the pointers is the order of the array's elements. The size check above keeps the
  // index below 4, and with three elements alpha keeps the value that Color starts with.
  const std::array<std::uint8_t*, 4> parts{&color.red, &color.green, &color.blue, &color.alpha};
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto part = read_byte(key, value[i]);
    if (!part) return part.error();
    *parts.at(i) = *part;
  }
  return color;
}

Result<Uuid> read_identifier(std::string_view key, const json& value) {
  // The exact length keeps both the array index and identifier.at within range in the loop.
  if (!value.is_array() || value.size() != 16) return wrong(key, "an array of 16 bytes", value);
  Uuid identifier{};
  for (std::size_t i = 0; i < identifier.size(); ++i) {
    auto part = read_byte(key, value[i]);
    if (!part) return part.error();
    identifier.at(i) = *part;
  }
  return identifier;
}

// Accepts every kind of value. In an optional field null never gets this far, because read_value
// turns it into "not set" first.
Result<json> read_any(std::string_view /*key*/, const json& value) {
  return value;
}

// One of a fixed set of names.
template <typename Enum, std::size_t N>
Result<Enum> read_choice(std::string_view key, const json& value,
                         const std::array<std::pair<std::string_view, Enum>, N>& choices,
                         std::string_view expected) {
  // Names match exactly, case included: "Dark" is refused with the name quoted, while 3 is refused
  // by its kind.
  if (value.is_string()) {
    for (const auto& [name, choice] : choices) {
      if (value.get_ref<const std::string&>() == name) return choice;
    }
    return out_of_range(
        key, "expected " + std::string{expected} + ", found \"" + value.get<std::string>() + "\"");
  }
  return wrong(key, expected, value);
}

Result<Theme> read_theme(std::string_view key, const json& value) {
  static constexpr auto kChoices = std::to_array<std::pair<std::string_view, Theme>>(
      {{"light", Theme::Light}, {"dark", Theme::Dark}});
  // The list of names in the message is written by hand, so a new entry in the table needs adding
  // here as well; the same holds for the choices below.
  return read_choice(key, value, kChoices, R"("light" or "dark")");
}

Result<TitleBarStyle> read_title_bar_style(std::string_view key, const json& value) {
  static constexpr auto kChoices = std::to_array<std::pair<std::string_view, TitleBarStyle>>(
      {{"visible", TitleBarStyle::Visible},
       {"transparent", TitleBarStyle::Transparent},
       {"overlay", TitleBarStyle::Overlay}});
  return read_choice(key, value, kChoices, R"("visible", "transparent" or "overlay")");
}

Result<BackgroundThrottling> read_throttling(std::string_view key, const json& value) {
  static constexpr auto kChoices = std::to_array<std::pair<std::string_view, BackgroundThrottling>>(
      {{"disabled", BackgroundThrottling::Disabled},
       {"suspend", BackgroundThrottling::Suspend},
       {"throttle", BackgroundThrottling::Throttle}});
  return read_choice(key, value, kChoices, R"("disabled", "suspend" or "throttle")");
}

Result<ScrollBarStyle> read_scroll_bar_style(std::string_view key, const json& value) {
  static constexpr auto kChoices = std::to_array<std::pair<std::string_view, ScrollBarStyle>>(
      {{"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}});
  return read_choice(key, value, kChoices, R"("default" or "fluentOverlay")");
}

// ---- the reader of each value type ----

// A field's value type names its reader; a field of a type without one does not compile (its
// reader is a null pointer constant, not a function).
template <typename T>
using Reader = Result<T> (*)(std::string_view key, const json& value);

template <typename T>
constexpr std::nullptr_t kRead = nullptr;
// A specialization of a variable template may have a different type from the primary one, which is
// how these become callable function pointers. A new value type needs its reader and an entry
// here.
template <>
constexpr Reader<bool> kRead<bool> = read_flag;
template <>
constexpr Reader<std::string> kRead<std::string> = read_text;
template <>
constexpr Reader<double> kRead<double> = read_number;
template <>
constexpr Reader<LogicalPosition> kRead<LogicalPosition> = read_position;
template <>
constexpr Reader<PreventOverflow> kRead<PreventOverflow> = read_prevent_overflow;
template <>
constexpr Reader<Url> kRead<Url> = read_url;
template <>
constexpr Reader<Color> kRead<Color> = read_color;
template <>
constexpr Reader<Uuid> kRead<Uuid> = read_identifier;
template <>
constexpr Reader<json> kRead<json> = read_any;
template <>
constexpr Reader<Theme> kRead<Theme> = read_theme;
template <>
constexpr Reader<TitleBarStyle> kRead<TitleBarStyle> = read_title_bar_style;
template <>
constexpr Reader<BackgroundThrottling> kRead<BackgroundThrottling> = read_throttling;
template <>
constexpr Reader<ScrollBarStyle> kRead<ScrollBarStyle> = read_scroll_bar_style;

// The page address (`url`): a path inside the application's bundle, or an absolute URL. It sets
// the field itself rather than through a Result<WebviewUrl>, whose record the static analyzer
// loses inside the variant's byte storage (it then takes `kind` for uninitialized).
Status read_value(std::string_view key, const json& value, WebviewUrl& address) {
  auto text = read_text(key, value);
  if (!text) return text.error();
  const auto kind = Url::parse(*text) ? WebviewUrl::Kind::External : WebviewUrl::Kind::App;
  address = WebviewUrl{kind, std::move(*text)};
  return Done{};
}

// The general case, used when neither the page address overload nor the optional one fits better.
// Null goes to the reader, so a plain flag refuses it. The field is assigned only after a
// successful read.
template <typename T>
Status read_value(std::string_view key, const json& value, T& field) {
  auto read = kRead<T>(key, value);
  if (!read) return read.error();
  field = std::move(*read);
  return Done{};
}

// An optional field also takes null (not set).
template <typename T>
Status read_value(std::string_view key, const json& value, std::optional<T>& field) {
  // Null has to be caught before the reader, which would refuse it for most types. It also clears
  // a default that the field may have started with.
  if (value.is_null()) {
    field = std::nullopt;
    return Done{};
  }
  auto read = kRead<T>(key, value);
  if (!read) return read.error();
  field = std::move(*read);
  return Done{};
}

}  // namespace

Result<WindowConfig> window_config_from_json(const nlohmann::json& description) {
  if (!description.is_object()) {
    return Error{"a window description must be a JSON object, found " +
                 std::string{kind_of(description)}};
  }
  // Keys absent from the description keep the defaults that WindowConfig starts with.
  WindowConfig window;
  // The library keeps object keys sorted, so with several bad entries the error reported is that
  // of the first key in sorted order, not in written order.
  for (const auto& [key, value] : description.items()) {
    Status read = Done{};
    // The lambda is generic because rows point to members of different types; the member's type
    // selects the read_value overload at compile time. Its result says only whether the row
    // matched, so the outcome of the read travels out through `read`.
    const bool known = find_row(kWindowFields, 0, [&](const auto& row, std::size_t /*id*/) {
      if (row.name != key) return false;
      read = read_value(key, value, window.*row.member);
      return true;
    });
    // Tested before `read`, which still holds success when no row matched. Refusing unknown keys
    // keeps a misspelt one from silently leaving its default in place.
    if (!known) return Error{"unknown key `" + key + "` in the window description"};
    if (!read) return read.error();
  }
  return window;
}

Status check_window_label(std::string_view label) {
  const bool valid = !label.empty() && std::ranges::all_of(label, [](char c) {
    // Explicit ranges keep the test to ASCII in every locale and need no cast for negative chars.
    // Each byte is tested, so "é" fails.
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (valid) return Done{};
  // The label is dumped as JSON to quote it and escape control characters. It may not be valid
  // UTF-8, on which dump throws by default; the replace handler substitutes the bad bytes instead.
  return Error{"invalid window label " +
               json(std::string{label}).dump(-1, ' ', false, json::error_handler_t::replace) +
               R"(: a label may only hold letters, digits, "-", "/", ":" and "_")"};
}

}  // namespace dremin
