#include "dremin/app.hpp"

namespace dremin {

Builder Builder::with_defaults() {
  return Builder{};
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  std::string name = plugin->name();
  plugins_.insert_or_assign(std::move(name), std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

}  // namespace dremin
