/*
 * Collects an app's facilities, handlers, limits and hooks through chainable setters, then joins
 * the command table and the fallback handler into one function.
 */
#include "dremin/app.hpp"

namespace dremin {

Builder Builder::with_defaults() {
  return Builder{};
}

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  // Read before the move below empties the pointer, which must not be null; a later facility of
  // the same name replaces the earlier one.
  std::string name = facility->name();
  facilities_.insert_or_assign(std::move(name), std::move(facility));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

CommandHandler Builder::command_handler() const {
  // Without registered commands the result is the fallback itself, empty if none was set.
  if (commands_.empty()) return handler_;
  // Captures copies rather than `this`, so the returned handler can outlive the builder.
  return [commands = commands_, next = handler_](CommandRequest request) {
    if (commands.contains(request.command)) return commands(std::move(request));
    if (!next) {
      request.reply.release();
      return false;
    }
    return next(std::move(request));
  };
}

Builder& Builder::development(bool on) {
  development_ = on;
  return *this;
}

Builder& Builder::limits(Limits limits) {
  limits_ = limits;
  return *this;
}

Builder& Builder::on_window_closed(std::function<void(const std::string& label)> hook) {
  window_closed_ = std::move(hook);
  return *this;
}

Builder& Builder::on_exit(std::function<void(int exit_code)> hook) {
  exit_ = std::move(hook);
  return *this;
}

}  // namespace dremin
