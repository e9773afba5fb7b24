#include "core/dialog_policy.hpp"

namespace dremin {

std::string dialog_kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Alert:
      return "an alert";
    case DialogKind::Confirm:
      return "a confirm";
    case DialogKind::Prompt:
      return "a prompt";
    case DialogKind::BeforeUnload:
      return "a before-unload";
  }
  return "a";
}

DialogGate::Decision DialogGate::decide(DialogKind kind, bool from_application,
                                        Clock::time_point now) const {
  if (!from_application) {
    return {.show = false,
            .offer_prevent = false,
            .refusal = dialog_kind_name(kind) + " dialog of a frame that is not the application's"};
  }
  if (stopped_) {
    return {.show = false,
            .offer_prevent = false,
            .refusal = dialog_kind_name(kind) + " dialog of a page whose dialogs the user stopped"};
  }
  return {.show = true,
          .offer_prevent = last_closed_ && now - *last_closed_ < kQuickSuccession,
          .refusal = {}};
}

void DialogGate::answered(bool prevent, Clock::time_point now) {
  stopped_ = stopped_ || prevent;
  last_closed_ = now;
}

void DialogGate::forget_page() {
  last_closed_.reset();
  stopped_ = false;
}

}  // namespace dremin
