// Dremin's log: which levels are on, and what a record looks like on standard error.
#include <gtest/gtest.h>

#include <vector>

#include "dremin/log.hpp"

namespace {

using dremin::LogLevel;

// Checks which levels are on for given settings and how a record is spelled on standard error. Two
// tables pass values of DREMIN_LOG and G_MESSAGES_DEBUG to `log_level_on` as plain arguments, so
// no test has to change the process environment; a null pointer stands for a variable that is not
// set. One table uses the form without a domain, the other names the domain `notes`. The last test
// writes real records and compares the captured text exactly.
struct Case {
  const char* dremin_log;
  const char* messages_debug;
  bool debug_on;  // debug and info; warnings and errors are always on
};

TEST(Log, WarningsAndErrorsAlwaysDebugOnlyWhenAskedFor) {
  // A domain counts as a whole word in a list split at spaces or commas: "Gtk,dremin" turns debug
  // on, "dremin2" does not. Empty strings give the same result as unset variables.
  const std::vector<Case> cases = {
      {nullptr, nullptr, false},     {"debug", nullptr, true},
      {"info", nullptr, false},      {"", "", false},
      {nullptr, "dremin", true},     {nullptr, "all", true},
      {nullptr, "Gtk dremin", true}, {nullptr, "Gtk,dremin", true},
      {nullptr, "Gtk", false},       {nullptr, "dremin2", false},
  };
  for (const Case& one : cases) {
    // A std::string must not be built from a null pointer, so "-" takes its place; it also tells
    // unset from empty in a failure message.
    const std::string what = std::string{"DREMIN_LOG="} + (one.dremin_log ? one.dremin_log : "-") +
                             " G_MESSAGES_DEBUG=" + (one.messages_debug ? one.messages_debug : "-");
    EXPECT_EQ(dremin::log_level_on(LogLevel::Debug, one.dremin_log, one.messages_debug),
              one.debug_on)
        << what;
    EXPECT_EQ(dremin::log_level_on(LogLevel::Info, one.dremin_log, one.messages_debug),
              one.debug_on)
        << what;
    EXPECT_TRUE(dremin::log_level_on(LogLevel::Warning, one.dremin_log, one.messages_debug))
        << what;
    EXPECT_TRUE(dremin::log_level_on(LogLevel::Error, one.dremin_log, one.messages_debug)) << what;
  }
}

TEST(Log, AnApplicationsInfoIsOnAndItsDebugWhenItsDomainIsNamed) {
  struct DomainCase {
    const char* dremin_log;
    const char* messages_debug;
    bool debug_on;
  };
  // DREMIN_LOG=debug reaches an application's domain too, but naming `dremin` in G_MESSAGES_DEBUG
  // does not. Neither a shorter name ("note") nor a longer one ("notes-extra") matches.
  const std::vector<DomainCase> cases = {
      {nullptr, nullptr, false}, {"debug", nullptr, true},        {nullptr, "notes", true},
      {nullptr, "all", true},    {nullptr, "Gtk,notes", true},    {nullptr, "dremin", false},
      {nullptr, "note", false},  {nullptr, "notes-extra", false},
  };
  for (const DomainCase& one : cases) {
    const std::string what = std::string{"DREMIN_LOG="} + (one.dremin_log ? one.dremin_log : "-") +
                             " G_MESSAGES_DEBUG=" + (one.messages_debug ? one.messages_debug : "-");
    EXPECT_EQ(dremin::log_level_on("notes", LogLevel::Debug, one.dremin_log, one.messages_debug),
              one.debug_on)
        << what;
    EXPECT_TRUE(dremin::log_level_on("notes", LogLevel::Info, one.dremin_log, one.messages_debug))
        << what;
  }
}

TEST(Log, AWarningIsOneLineOnStandardError) {
  testing::internal::CaptureStderr();
  dremin::log(LogLevel::Warning, "refused a download of dremin://localhost/x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dremin: refused a download of dremin://localhost/x\n");
  // A text that holds line breaks cannot end the record early or forge another one.
  testing::internal::CaptureStderr();
  // Line feed, carriage return, escape and delete come out as visible text; the tab passes
  // unchanged.
  dremin::log(LogLevel::Warning, "page console.log: a\ndremin: forged\r\x1b[2K\tb\x7f");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dremin: page console.log: a\\ndremin: forged\\r\\x1b[2K\tb\\x7f\n");
  // An application's records carry its own name, its info written without asking.
  testing::internal::CaptureStderr();
  dremin::log("notes", LogLevel::Info, "saved 3 notes\nnotes: forged");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "notes: saved 3 notes\\nnotes: forged\n");
}

}  // namespace
