#include "dremin/app.hpp"

namespace dremin {

Builder Builder::with_defaults() {
  return Builder{};
}

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  std::string name = facility->name();
  facilities_.insert_or_assign(std::move(name), std::move(facility));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::development(bool on) {
  development_ = on;
  return *this;
}

Builder& Builder::limits(Limits limits) {
  limits_ = limits;
  return *this;
}

}  // namespace dremin
