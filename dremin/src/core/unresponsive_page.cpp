/*
 * Decides when to ask the user about a page that stopped responding, and words the question.
 * Reports less than kQuiet apart form one stretch; once it has lasted kPatience, Ask is given, and
 * further reports in it give Wait until keep_waiting() or responsive() is called.
 */
#include "core/unresponsive_page.hpp"

namespace dremin {

UnresponsivePage::Step UnresponsivePage::reported(Clock::time_point now) {
  const bool new_stretch = !since_ || now - last_report_ >= kQuiet;
  last_report_ = now;
  if (new_stretch) {
    since_ = now;
    asking_ = false;
    return Step::Wait;
  }
  if (asking_ || now - *since_ < kPatience) {
    return Step::Wait;
  }
  asking_ = true;
  return Step::Ask;
}

void UnresponsivePage::keep_waiting(Clock::time_point now) {
  asking_ = false;
  since_ = now;
  // Counts as a report, so the quiet time is measured from the user's choice.
  last_report_ = now;
}

void UnresponsivePage::responsive() {
  since_.reset();
  asking_ = false;
}

UnresponsivePageQuestion unresponsive_page_question(std::string_view app_name) {
  const std::string name{app_name};
  return {.title = name,
          .heading = "The page is not responding",
          .text = "The page in this window of " + name +
                  " has stopped responding. You can wait for it to respond, or reload it "
                  "(what it has not saved may be lost).",
          .reload = "Reload",
          .wait = "Wait"};
}

}  // namespace dremin
