// The reader of a window description: one table of the record's fields, each with the reader
// of its value kind.
#include "dremin/window_description.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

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
    default:
      return "a number";
  }
}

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
  if (!value.is_boolean()) return wrong(key, "a flag", value);
  return value.get<bool>();
}

Result<std::string> read_text(std::string_view key, const json& value) {
  if (!value.is_string()) return wrong(key, "a string", value);
  return value.get<std::string>();
}

Result<double> read_number(std::string_view key, const json& value) {
  if (!value.is_number()) return wrong(key, "a number", value);
  const double number = value.get<double>();
  if (!std::isfinite(number)) return out_of_range(key, "the number is not finite");
  return number;
}

Result<std::uint8_t> read_byte(std::string_view key, const json& value) {
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() > 255) {
    return wrong(key, "whole numbers from 0 to 255", value);
  }
  return static_cast<std::uint8_t>(value.get<std::int64_t>());
}

Result<LogicalPosition> read_position(std::string_view key, const json& value) {
  if (!value.is_object() || value.size() != 2 || !value.contains("x") || !value.contains("y")) {
    return wrong(key, "an object with the numbers `x` and `y`", value);
  }
  auto x = read_number(key, value["x"]);
  if (!x) return x.error();
  auto y = read_number(key, value["y"]);
  if (!y) return y.error();
  return LogicalPosition{*x, *y};
}

// A flag, or a margin as {"width", "height"}: the space kept free on each side.
Result<PreventOverflow> read_prevent_overflow(std::string_view key, const json& value) {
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
  if (!url) return out_of_range(key, url.error().message);
  return *url;
}

// [red, green, blue] or [red, green, blue, alpha], one byte each.
Result<Color> read_color(std::string_view key, const json& value) {
  if (!value.is_array() || value.size() < 3 || value.size() > 4) {
    return wrong(key, "an array of 3 or 4 bytes", value);
  }
  Color color;
  const std::array<std::uint8_t*, 4> parts{&color.red, &color.green, &color.blue, &color.alpha};
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto part = read_byte(key, value[i]);
    if (!part) return part.error();
    *parts.at(i) = *part;
  }
  return color;
}

Result<Uuid> read_identifier(std::string_view key, const json& value) {
  if (!value.is_array() || value.size() != 16) return wrong(key, "an array of 16 bytes", value);
  Uuid identifier{};
  for (std::size_t i = 0; i < identifier.size(); ++i) {
    auto part = read_byte(key, value[i]);
    if (!part) return part.error();
    identifier.at(i) = *part;
  }
  return identifier;
}

Result<json> read_any(std::string_view /*key*/, const json& value) {
  return value;
}

// One of a fixed set of names.
template <typename Enum, std::size_t N>
Result<Enum> read_choice(std::string_view key, const json& value,
                         const std::array<std::pair<std::string_view, Enum>, N>& choices,
                         std::string_view expected) {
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

// ---- binding a reader to a field ----

using FieldReader = Status (*)(std::string_view key, const json& value, WindowConfig& window);

template <typename T>
struct Unwrap {
  using type = T;
};
template <typename T>
struct Unwrap<std::optional<T>> {
  using type = T;
};

// Sets the field from `value` with `Read`; an optional field also takes null (not set).
template <auto Member, auto Read>
Status read_into(std::string_view key, const json& value, WindowConfig& window) {
  using FieldType = std::remove_cvref_t<decltype(window.*Member)>;
  constexpr bool kOptional = !std::is_same_v<FieldType, typename Unwrap<FieldType>::type>;
  if constexpr (kOptional) {
    if (value.is_null()) {
      window.*Member = std::nullopt;
      return Done{};
    }
  }
  auto read = Read(key, value);
  if (!read) return read.error();
  window.*Member = std::move(*read);
  return Done{};
}

// The page address (`url`): a path inside the application's bundle, or an absolute URL. It sets
// the field itself rather than through a Result<WebviewUrl>, whose record the static analyzer
// loses inside the variant's byte storage (it then takes `kind` for uninitialized).
Status read_page_address(std::string_view key, const json& value, WindowConfig& window) {
  auto text = read_text(key, value);
  if (!text) return text.error();
  const auto kind = Url::parse(*text) ? WebviewUrl::Kind::External : WebviewUrl::Kind::App;
  window.url = WebviewUrl{kind, std::move(*text)};
  return Done{};
}

struct Field {
  std::string_view key;
  FieldReader read;
};

using W = WindowConfig;

// Every field of the record, in its order.
constexpr auto kFields = std::to_array<Field>({
    {"label", read_into<&W::label, read_text>},
    {"create", read_into<&W::create, read_flag>},
    {"url", read_page_address},
    {"userAgent", read_into<&W::userAgent, read_text>},
    {"dragDropEnabled", read_into<&W::dragDropEnabled, read_flag>},
    {"center", read_into<&W::center, read_flag>},
    {"x", read_into<&W::x, read_number>},
    {"y", read_into<&W::y, read_number>},
    {"width", read_into<&W::width, read_number>},
    {"height", read_into<&W::height, read_number>},
    {"minWidth", read_into<&W::minWidth, read_number>},
    {"minHeight", read_into<&W::minHeight, read_number>},
    {"maxWidth", read_into<&W::maxWidth, read_number>},
    {"maxHeight", read_into<&W::maxHeight, read_number>},
    {"preventOverflow", read_into<&W::preventOverflow, read_prevent_overflow>},
    {"resizable", read_into<&W::resizable, read_flag>},
    {"maximizable", read_into<&W::maximizable, read_flag>},
    {"minimizable", read_into<&W::minimizable, read_flag>},
    {"closable", read_into<&W::closable, read_flag>},
    {"title", read_into<&W::title, read_text>},
    {"fullscreen", read_into<&W::fullscreen, read_flag>},
    {"focus", read_into<&W::focus, read_flag>},
    {"focusable", read_into<&W::focusable, read_flag>},
    {"transparent", read_into<&W::transparent, read_flag>},
    {"maximized", read_into<&W::maximized, read_flag>},
    {"visible", read_into<&W::visible, read_flag>},
    {"decorations", read_into<&W::decorations, read_flag>},
    {"alwaysOnBottom", read_into<&W::alwaysOnBottom, read_flag>},
    {"alwaysOnTop", read_into<&W::alwaysOnTop, read_flag>},
    {"visibleOnAllWorkspaces", read_into<&W::visibleOnAllWorkspaces, read_flag>},
    {"contentProtected", read_into<&W::contentProtected, read_flag>},
    {"skipTaskbar", read_into<&W::skipTaskbar, read_flag>},
    {"windowClassname", read_into<&W::windowClassname, read_text>},
    {"noRedirectionBitmap", read_into<&W::noRedirectionBitmap, read_flag>},
    {"theme", read_into<&W::theme, read_theme>},
    {"titleBarStyle", read_into<&W::titleBarStyle, read_title_bar_style>},
    {"trafficLightPosition", read_into<&W::trafficLightPosition, read_position>},
    {"hiddenTitle", read_into<&W::hiddenTitle, read_flag>},
    {"acceptFirstMouse", read_into<&W::acceptFirstMouse, read_flag>},
    {"tabbingIdentifier", read_into<&W::tabbingIdentifier, read_text>},
    {"additionalBrowserArgs", read_into<&W::additionalBrowserArgs, read_text>},
    {"shadow", read_into<&W::shadow, read_flag>},
    {"windowEffects", read_into<&W::windowEffects, read_any>},
    {"incognito", read_into<&W::incognito, read_flag>},
    {"parent", read_into<&W::parent, read_text>},
    {"proxyUrl", read_into<&W::proxyUrl, read_url>},
    {"zoomHotkeysEnabled", read_into<&W::zoomHotkeysEnabled, read_flag>},
    {"browserExtensionsEnabled", read_into<&W::browserExtensionsEnabled, read_flag>},
    {"browserAcceleratorKeys", read_into<&W::browserAcceleratorKeys, read_flag>},
    {"useHttpsScheme", read_into<&W::useHttpsScheme, read_flag>},
    {"devtools", read_into<&W::devtools, read_flag>},
    {"backgroundColor", read_into<&W::backgroundColor, read_color>},
    {"backgroundThrottling", read_into<&W::backgroundThrottling, read_throttling>},
    {"javascriptDisabled", read_into<&W::javascriptDisabled, read_flag>},
    {"allowLinkPreview", read_into<&W::allowLinkPreview, read_flag>},
    {"disableInputAccessoryView", read_into<&W::disableInputAccessoryView, read_flag>},
    {"dataDirectory", read_into<&W::dataDirectory, read_text>},
    {"dataStoreIdentifier", read_into<&W::dataStoreIdentifier, read_identifier>},
    {"profileIdentifier", read_into<&W::profileIdentifier, read_identifier>},
    {"scrollBarStyle", read_into<&W::scrollBarStyle, read_scroll_bar_style>},
    {"limitNavigationsToAppBoundDomains",
     read_into<&W::limitNavigationsToAppBoundDomains, read_flag>},
    {"activityName", read_into<&W::activityName, read_text>},
    {"createdByActivityName", read_into<&W::createdByActivityName, read_text>},
    {"requestedBySceneIdentifier", read_into<&W::requestedBySceneIdentifier, read_text>},
    {"generalAutofillEnabled", read_into<&W::generalAutofillEnabled, read_flag>},
    {"onNewWindow", read_into<&W::onNewWindow, read_any>},
});

}  // namespace

Result<WindowConfig> window_config_from_json(const nlohmann::json& description) {
  if (!description.is_object()) {
    return Error{"a window description must be a JSON object, found " +
                 std::string{kind_of(description)}};
  }
  WindowConfig window;
  for (const auto& [key, value] : description.items()) {
    const Field* field = nullptr;
    for (const Field& candidate : kFields) {
      if (candidate.key == key) {
        field = &candidate;
        break;
      }
    }
    if (field == nullptr) {
      return Error{"unknown key `" + key + "` in the window description"};
    }
    if (Status read = field->read(key, value, window); !read) {
      return read.error();
    }
  }
  return window;
}

Status check_window_label(std::string_view label) {
  const bool valid = !label.empty() && std::ranges::all_of(label, [](char c) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (valid) return Done{};
  return Error{"invalid window label " +
               json(std::string{label}).dump(-1, ' ', false, json::error_handler_t::replace) +
               R"(: a label may only hold letters, digits, "-", "/", ":" and "_")"};
}

}  // namespace dremin
