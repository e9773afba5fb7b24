// A page whose web process stops responding, decided once for every backend. Not an end: a
// long script or a busy machine holds a page up for a while and it recovers by itself, so the
// shell waits first. Once the engine has kept reporting it for kPatience, the user is asked,
// once, whether to reload the page or keep waiting; after "keep waiting" they are asked again
// only when it keeps going for another kPatience. A page that responds again starts afresh.
// A backend reports what its engine says (each report that the page is not responding, a page
// that responds again, the user's answer) and carries out the step.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dremin {

class UnresponsivePage {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the engine's reports go on before the user is asked.
  static constexpr auto kPatience = std::chrono::seconds{10};
  // A report this long after the last one is of a new stretch: the page responded in between.
  static constexpr auto kQuiet = std::chrono::seconds{30};

  enum class Step : std::uint8_t { Wait, Ask };

  // The engine reports at `now` that the page is not responding.
  [[nodiscard]] Step reported(Clock::time_point now);
  // The user chose, at `now`, to keep waiting.
  void keep_waiting(Clock::time_point now);
  // The page responds again, or another one is loaded (the user's "reload" too).
  void responsive();

 private:
  std::optional<Clock::time_point> since_;  // when this stretch of waiting began
  Clock::time_point last_report_;
  bool asking_ = false;  // the user's answer is awaited
};

// The texts of the question, in the shell's own dialog titled with the app's name.
struct UnresponsivePageQuestion {
  std::string title;
  std::string heading;
  std::string text;
  std::string reload;  // the button that reloads the page
  std::string wait;    // the button that keeps waiting (closing the dialog says the same)
};
[[nodiscard]] UnresponsivePageQuestion unresponsive_page_question(std::string_view app_name);

}  // namespace dremin
