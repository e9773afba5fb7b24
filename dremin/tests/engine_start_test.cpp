// Starting a web engine that can fail to start: which failures are tried again, how soon, and
// what the user is told when the shell gives up.
#include <gtest/gtest.h>

#include "core/engine_start.hpp"

namespace dremin {
namespace {

using std::chrono::milliseconds;

TEST(EngineStart, APassingFailureIsTriedAgainLaterEachTimeThenGivenUp) {
  const auto passing = EngineStartFailure::Passing;
  EXPECT_EQ(retry_engine_start_after(1, passing), milliseconds{250});
  EXPECT_EQ(retry_engine_start_after(2, passing), milliseconds{500});
  EXPECT_EQ(retry_engine_start_after(3, passing), milliseconds{1000});
  EXPECT_EQ(retry_engine_start_after(kEngineStartTries, passing), std::nullopt);
  // A held data folder stays held, and a window that went has nothing to start in.
  EXPECT_EQ(retry_engine_start_after(1, EngineStartFailure::DataFolderInUse), std::nullopt);
  EXPECT_EQ(retry_engine_start_after(1, EngineStartFailure::WindowGone), std::nullopt);
}

TEST(EngineStart, TheUserIsToldWhyInPlainWordsWithTheEnginesOwnLast) {
  EXPECT_EQ(engine_start_failure_message("Ravo", EngineStartFailure::DataFolderInUse, "0x8007139f"),
            "Ravo cannot start: its web view's data folder is in use by another program started "
            "with other settings. Close the other windows of Ravo and start it again.\n\n"
            "(0x8007139f)");
  EXPECT_EQ(engine_start_failure_message("Ravo", EngineStartFailure::Passing, ""),
            "Ravo cannot start: the WebView2 Runtime did not start after 4 tries. If it is being "
            "updated, wait a moment and start Ravo again; otherwise reinstall the WebView2 "
            "Runtime.");
}

}  // namespace
}  // namespace dremin
