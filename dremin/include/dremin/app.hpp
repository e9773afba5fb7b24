// The application builder and the run operation.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "dremin/bridge.hpp"
#include "dremin/commands.hpp"
#include "dremin/context.hpp"
#include "dremin/facility.hpp"
#include "dremin/result.hpp"
#include "dremin/version.hpp"

namespace dremin {

// The shell's name and version (dremin/version.hpp), as the page can read them.
inline constexpr std::string_view kShellName = "Dremin";

// The most a page and the shell hand each other at once, in characters of text (a string sent as
// a value counts as its text, raw bytes one character each). Past a limit the sending side
// answers with an error before anything is copied on its way.
struct Limits {
  // The longest call the bridge takes from a page.
  std::size_t call = std::size_t{128} << 20U;
  // The longest result, as JSON text, of a script that native code runs in a page (eval).
  std::size_t script_result = std::size_t{64} << 20U;
};

class Builder {
 public:
  // A builder with the shell's defaults: a set-up step that does nothing and a command
  // handler that handles no command.
  static Builder with_defaults();

  // Keeps `facility` under its name; a later registration under the same name replaces it.
  Builder& facility(std::unique_ptr<Facility> facility);
  // Registers the application's command `name` with a typed handler (the forms are in
  // dremin/commands.hpp); a later registration of the same name replaces it. Commands
  // registered this way are looked up first; any other name goes on to the invoke handler.
  template <typename Handler>
  Builder& command(std::string name, Handler handler) {
    commands_.add(std::move(name), std::move(handler));
    return *this;
  }
  // Replaces the command handler, which receives the calls no registered command takes.
  Builder& invoke_handler(CommandHandler handler);
  // Says whether the app was built for development (off by default); the app's own build
  // decides, e.g. from a CMake option that its debug preset sets. A development build has
  // developer tools on unless a window says otherwise, and shows a development server's pages
  // when the developer runs it with DREMIN_DEV_URL=<url> or with DREMIN_DEV=1 (the configured
  // devServerUrl). Without it, no development server is ever contacted.
  Builder& development(bool on);
  // Replaces the limits on what a page and the shell hand each other (the defaults above).
  Builder& limits(Limits limits);
  // Called on the main thread with the label of each window once it is gone: closed by the
  // user, by its page or by dremin::close_window (dremin/windows.hpp). The window can no
  // longer be reached; when it was the last one, the run ends right after the hook returns.
  Builder& on_window_closed(std::function<void(const std::string& label)> hook);
  // Called once on the main thread when the run ends, with the exit code the process then ends
  // with: 0 when the last window has closed (or none was opened at start), the page's code when
  // the app's exit command ended it. The event loop no longer runs: work the hook posts or
  // waits for never happens. Not called when start-up fails, nor by fatal().
  Builder& on_exit(std::function<void(int exit_code)> hook);

  // Builds the application on the calling thread (which must be the process's main thread)
  // and runs its event loop. Returns only when building fails, with why. Otherwise it never
  // returns: the loop runs while any window is open (windows opened at run time included),
  // and once the last one has closed, or the app's exit command was answered, the exit hook
  // runs and the process ends with the exit code: 0 after the last window, else the code the
  // exit command gave. A start that opens no window ends at once with 0.
  [[nodiscard]] Error run(AppContext context) &&;

  [[nodiscard]] const Facilities& facilities() const { return facilities_; }
  // The handler that run() gives the application's calls: the registered commands, then the
  // invoke handler.
  [[nodiscard]] CommandHandler command_handler() const;

 private:
  Builder() = default;
  Facilities facilities_;
  Commands commands_;
  CommandHandler handler_;
  bool development_ = false;
  Limits limits_;
  std::function<void(const std::string&)> window_closed_;
  std::function<void(int)> exit_;
};

}  // namespace dremin
