#include "core/engine_start.hpp"

namespace dremin {

std::optional<std::chrono::milliseconds> retry_engine_start_after(int failures,
                                                                  EngineStartFailure kind) {
  if (kind != EngineStartFailure::Passing || failures < 1 || failures >= kEngineStartTries) {
    return std::nullopt;
  }
  // 250 ms, then 500 ms, then 1 s: about two seconds in all before the shell gives up.
  constexpr std::chrono::milliseconds kFirstWait{250};
  return kFirstWait * (1 << (failures - 1));
}

std::string engine_start_failure_message(std::string_view app_name, EngineStartFailure kind,
                                         std::string_view detail) {
  std::string message = std::string{app_name} + " cannot start: ";
  switch (kind) {
    case EngineStartFailure::DataFolderInUse:
      message +=
          "its web view's data folder is in use by another program started with other settings. "
          "Close the other windows of " +
          std::string{app_name} + " and start it again.";
      break;
    case EngineStartFailure::WindowGone:
      message += "its window closed while its web view was being made.";
      break;
    case EngineStartFailure::Passing:
      message += "the WebView2 Runtime did not start after " + std::to_string(kEngineStartTries) +
                 " tries. If it is being updated, wait a moment and start " +
                 std::string{app_name} + " again; otherwise reinstall the WebView2 Runtime.";
      break;
  }
  if (!detail.empty()) {
    message += "\n\n(" + std::string{detail} + ")";
  }
  return message;
}

}  // namespace dremin
