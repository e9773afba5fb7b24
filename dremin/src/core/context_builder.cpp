#include "dremin/context_builder.hpp"

#include <utility>

#include "dremin/scripts/page_scripts.hpp"
#include "dremin/semver.hpp"

namespace dremin {

ContextBuilder::ContextBuilder(std::string product_name, std::string version,
                               std::string identifier)
    : version_(std::move(version)) {
  // The name is copied here and moved into the package below, so the order matters. The version is
  // read from version_, since the parameter has already been moved from.
  context_.config.productName = product_name;
  context_.config.version = version_;
  context_.config.identifier = std::move(identifier);
  context_.package.name = std::move(product_name);
}

WindowConfig ContextBuilder::app_window(std::string label, std::string title, std::string page) {
  WindowConfig window;
  window.label = std::move(label);
  window.title = std::move(title);
  window.url = WebviewUrl{WebviewUrl::Kind::App, std::move(page)};
  return window;
}

ContextBuilder& ContextBuilder::window(WindowConfig window) {
  context_.config.windows.push_back(std::move(window));
  return *this;
}

ContextBuilder& ContextBuilder::assets(std::unique_ptr<AssetProvider> assets) {
  context_.assets = std::move(assets);
  return *this;
}

ContextBuilder& ContextBuilder::permissions(const PermissionTables& permissions) {
  context_.permissions = permissions;
  return *this;
}

ContextBuilder& ContextBuilder::global_interface() {
  context_.config.globalScriptInterface = true;
  // The interface comes first: the opener's adds a member to the object it publishes.
  context_.global_scripts.insert(context_.global_scripts.begin(),
                                 {scripts::kGlobalInterface, scripts::kOpenerInterface});
  return *this;
}

ContextBuilder& ContextBuilder::global_script(std::string_view text) {
  context_.config.globalScriptInterface = true;
  context_.global_scripts.push_back(text);
  return *this;
}

ContextBuilder& ContextBuilder::default_window_icon(std::optional<Icon> icon) {
  context_.default_window_icon = std::move(icon);
  return *this;
}

ContextBuilder& ContextBuilder::package_texts(std::string_view authors,
                                              std::string_view description,
                                              std::string_view package_name) {
  context_.package.authors = authors;
  context_.package.description = description;
  context_.package.packageName = package_name;
  return *this;
}

// The version is checked first, so when both checks would fail only its error is reported. A
// failed build leaves the context in place, and a missing bundle can be supplied before trying
// again.
Result<AppContext> ContextBuilder::build() {
  auto version = SemVer::parse(version_);
  if (!version) {
    return Error{"the version `" + version_ +
                 "` is not a semantic version: " + version.error().message};
  }
  context_.package.version = std::move(*version);
  if (!context_.assets) {
    return Error{"the application has no front-end bundle"};
  }
  // This empties the builder, which is good for one successful build.
  return std::move(context_);
}

}  // namespace dremin
