// How the shell starts a web engine that can fail to start (the WebView2 runtime): a failure the
// engine may get over by itself (an update under way, a busy or interfering system) is tried
// again a few times, a little later each time; one it cannot (its data folder held by an engine
// started with other settings) is not; and when the shell gives up, the user is told in plain
// words before the app ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dremin {

enum class EngineStartFailure : std::uint8_t {
  Passing,          // may go away on its own
  DataFolderInUse,  // the data folder is held by an engine started with other settings
  WindowGone,       // the window the engine was to live in went away (closed during start-up)
};

// How many times the shell tries to start the engine, the first included.
inline constexpr int kEngineStartTries = 4;

// After the `failures`-th failed try (1 for the first) of `kind`: how long to wait before the
// next try, or nothing when the shell gives up.
[[nodiscard]] std::optional<std::chrono::milliseconds> retry_engine_start_after(
    int failures, EngineStartFailure kind);

// What the user reads when the shell gives up: the app `app_name` cannot start, why in plain
// words, and `detail` (the engine's own words) last.
[[nodiscard]] std::string engine_start_failure_message(std::string_view app_name,
                                                       EngineStartFailure kind,
                                                       std::string_view detail);

}  // namespace dremin
