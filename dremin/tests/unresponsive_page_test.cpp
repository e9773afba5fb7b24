// When the shell asks the user about a page that does not respond: not at the first report,
// once the reports have gone on for the patience, not again while the question is open, again
// only after "keep waiting" and another stretch of patience; a responsive page starts afresh.
#include "core/unresponsive_page.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dremin::UnresponsivePage;
using Step = UnresponsivePage::Step;
using std::chrono::milliseconds;

TEST(UnresponsivePage, AsksOnceTheReportsHaveGoneOnForThePatience) {
  // What happens at a time, in milliseconds: a report (with the step expected), the user's
  // "keep waiting", or a page that responds again.
  enum class Event : std::uint8_t { Report, KeepWaiting, Responsive };
  struct At {
    int ms;
    Event event;
    Step expected = Step::Wait;
  };
  struct Case {
    const char* what;
    std::vector<At> events;
  };
  const auto report = [](int ms, Step expected = Step::Wait) {
    return At{ms, Event::Report, expected};
  };
  const std::vector<Case> cases{
      {"the first report waits", {report(0)}},
      {"reports within the patience wait", {report(0), report(5000), report(9999)}},
      {"reports for the patience ask", {report(0), report(5000), report(10000, Step::Ask)}},
      {"one long gap is a new stretch", {report(0), report(30000), report(39000)}},
      {"asked once while the question is open",
       {report(0), report(10000, Step::Ask), report(15000), report(40000), report(60000)}},
      {"keep waiting: asked again only after another stretch",
       {report(0), report(10000, Step::Ask), At{12000, Event::KeepWaiting}, report(15000),
        report(21999), report(22000, Step::Ask)}},
      {"a responsive page starts afresh",
       {report(0), report(9000), At{9500, Event::Responsive}, report(10000), report(15000),
        report(20000, Step::Ask)}},
      {"responsive while asked: the next stretch is asked about again",
       {report(0), report(10000, Step::Ask), At{11000, Event::Responsive}, report(12000),
        report(22000, Step::Ask)}},
  };
  for (const Case& test_case : cases) {
    UnresponsivePage page;
    const UnresponsivePage::Clock::time_point start{};
    for (std::size_t i = 0; i < test_case.events.size(); ++i) {
      const At& at = test_case.events[i];
      const auto now = start + milliseconds{at.ms};
      switch (at.event) {
        case Event::Report:
          EXPECT_EQ(page.reported(now), at.expected) << test_case.what << ", event " << i;
          break;
        case Event::KeepWaiting:
          page.keep_waiting(now);
          break;
        case Event::Responsive:
          page.responsive();
          break;
      }
    }
  }
}

TEST(UnresponsivePage, TheQuestionIsTitledWithTheAppsNameInPlainWords) {
  const auto question = dremin::unresponsive_page_question("Talvenor Ravo");
  EXPECT_EQ(question.title, "Talvenor Ravo");
  EXPECT_NE(question.text.find("Talvenor Ravo"), std::string::npos);
  EXPECT_EQ(question.reload, "Reload");
  EXPECT_EQ(question.wait, "Wait");
}

}  // namespace
