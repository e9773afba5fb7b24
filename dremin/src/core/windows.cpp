// Native code's operations on the running application's windows.
#include "dremin/windows.hpp"

#include "core/application.hpp"

namespace dremin {
namespace {

// Shared lookup of the operations on one window. A failure to get the application passes through
// unchanged, and an unknown label becomes an error, so a successful result is never a null
// pointer.
Result<NativeWindow*> open_window_of(std::string_view label) {
  return main_thread_application("windows").and_then(
      [&](Application* app) -> Result<NativeWindow*> {
        NativeWindow* window = app->window(label);
        if (window == nullptr) {
          return Error{"no window labelled \"" + std::string{label} + "\""};
        }
        return window;
      });
}

}  // namespace

Status create_window(const WindowConfig& config) {
  // Chained with and_then because opening yields a status of its own, which becomes the result.
  return main_thread_application("windows").and_then(
      [&](Application* app) { return app->open_window(config); });
}

Status close_window(std::string_view label) {
  // The action returns nothing to pass on: success means that the window was found and told to
  // close.
  return open_window_of(label).transform(
      [](NativeWindow* window) { window->act(WindowAction::Close); });
}

Status set_title(std::string_view label, std::string_view title) {
  return open_window_of(label).transform(
      [&](NativeWindow* window) { window->set_title(std::string{title}); });
}

Result<std::vector<std::string>> windows() {
  // Without an application the caller gets the error, not an empty list.
  return main_thread_application("windows").transform([](const Application* app) {
    std::vector<std::string> labels;
    labels.reserve(app->windows().size());
    for (const auto& [label, window] : app->windows()) labels.push_back(label);
    return labels;
  });
}

}  // namespace dremin
