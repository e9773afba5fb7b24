// The script dialogs of one web view's current page (alert, confirm, prompt), decided once for
// every backend. A dialog speaks for the application, so only the application's own documents
// may raise one; the shell shows it titled with the application's name, and one raised soon
// after the last one closed offers to stop the page's dialogs, so that a page cannot hold the
// user in a loop of them. A backend says what its engine asks (a dialog of a document, the
// user's answer, a new page) and carries out the decision.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dremin {

enum class DialogKind : std::uint8_t { Alert, Confirm, Prompt, BeforeUnload };

// The kind as the log names it: "an alert", "a confirm", "a prompt", "a before-unload".
[[nodiscard]] std::string dialog_kind_name(DialogKind kind);

// The label of the check box that stops a page's dialogs.
inline constexpr std::string_view kPreventDialogsLabel =
    "Prevent this page from creating more dialogs";

class DialogGate {
 public:
  using Clock = std::chrono::steady_clock;
  // A dialog raised within this time of the last one's closing offers to stop further dialogs.
  static constexpr auto kQuickSuccession = std::chrono::seconds{3};

  struct Decision {
    // Shown by the shell; otherwise refused: a confirm answers false, a prompt null.
    bool show = false;
    bool offer_prevent = false;  // with the check box of kPreventDialogsLabel
    std::string refusal;         // what the log says of a refused one
  };

  // A dialog of `kind` raised at `now` by a document that is (or is not) the application's. A
  // before-unload dialog is the engine's own as the page is left: it is never asked here.
  [[nodiscard]] Decision decide(DialogKind kind, bool from_application,
                                Clock::time_point now) const;
  // The user answered the dialog shown at `now`, with the check box ticked or not.
  void answered(bool prevent, Clock::time_point now);
  // A new document: its dialogs start afresh.
  void forget_page();

 private:
  std::optional<Clock::time_point> last_closed_;
  bool stopped_ = false;  // the user asked that the page raise no more dialogs
};

}  // namespace dremin
