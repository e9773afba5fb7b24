// The script dialogs of a page: which are shown, when one offers to stop the page's dialogs,
// and what the log says of a refused one.
#include <gtest/gtest.h>

#include "core/dialog_policy.hpp"

namespace dremin {
namespace {

using std::chrono::seconds;

TEST(DialogPolicy, OnlyTheApplicationsDocumentsRaiseDialogsAndAQuickOneOffersToStopThem) {
  DialogGate gate;
  const auto start = DialogGate::Clock::now();
  const auto refused = gate.decide(DialogKind::Prompt, false, start);
  EXPECT_FALSE(refused.show);
  EXPECT_EQ(refused.refusal, "a prompt dialog of a frame that is not the application's");

  EXPECT_TRUE(gate.decide(DialogKind::Alert, true, start).show);
  EXPECT_FALSE(gate.decide(DialogKind::Alert, true, start).offer_prevent);
  gate.answered(false, start);
  // Within three seconds of the last one's closing, the next offers to stop them; later not.
  EXPECT_TRUE(gate.decide(DialogKind::Confirm, true, start + seconds{2}).offer_prevent);
  EXPECT_FALSE(gate.decide(DialogKind::Confirm, true, start + seconds{3}).offer_prevent);

  // Stopped by the user: refused until the page changes.
  gate.answered(true, start + seconds{2});
  const auto stopped = gate.decide(DialogKind::Confirm, true, start + seconds{60});
  EXPECT_FALSE(stopped.show);
  EXPECT_EQ(stopped.refusal, "a confirm dialog of a page whose dialogs the user stopped");
  gate.forget_page();
  const auto fresh = gate.decide(DialogKind::Alert, true, start + seconds{61});
  EXPECT_TRUE(fresh.show);
  EXPECT_FALSE(fresh.offer_prevent);
}

}  // namespace
}  // namespace dremin
