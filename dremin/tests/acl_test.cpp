// The permission check made on every page call, against the permissions the build resolved
// for a window "main" capability (core and opener default sets, local origin).
#include <gtest/gtest.h>

#include <string>

#include "dremin/acl.hpp"
#include "dremin/permission_tables.hpp"
#include "fixture/page_permissions.hpp"  // generated from main_window.json
#include "permission_table_store.hpp"

namespace {

using dremin::CallSite;

dremin::PermissionTables permissions() {
  return fixture::make_page_permissions();
}

// A site is the origin, whether it is local, and the window label. kOtherWindow differs from kMain
// in the label alone, kRemote in the origin and its local flag, so a changed verdict points to
// what caused it.
const CallSite kMain{"dremin://localhost", true, "main"};
const CallSite kOtherWindow{"dremin://localhost", true, "settings"};
const CallSite kRemote{"https://example.com", false, "main"};

struct CheckCase {
  std::string command;
  CallSite site;
  bool allowed;
};

// Keys are compared exactly: a capital letter or a trailing space makes another key, which is
// refused like an unknown one.
TEST(AclCheck, DecidesEachCallByKeyOriginAndWindow) {
  const std::vector<CheckCase> cases = {
      // granted keys
      {"plugin:window|title", kMain, true},
      {"plugin:app|version", kMain, true},
      {"plugin:app|dremin_version", kMain, true},
      {"plugin:opener|open_url", kMain, true},
      {"plugin:path|resolve_directory", kMain, true},
      {"plugin:tray|set_icon", kMain, true},
      // defined but not granted
      {"plugin:window|close", kMain, false},
      {"plugin:window|set_title", kMain, false},
      {"plugin:opener|open_path", kMain, false},
      {"plugin:app|exit", kMain, false},
      // unknown, or not quite the key
      {"plugin:teleport|go", kMain, false},
      {"plugin:window|Title", kMain, false},
      {"plugin:window|title ", kMain, false},
      {"plugin:core:window|title", kMain, false},
      {"plugin:window", kMain, false},
      // wrong window label: "main" is a plain label, not a prefix
      {"plugin:window|title", kOtherWindow, false},
      {"plugin:window|title", {"dremin://localhost", true, "main2"}, false},
      // another origin gets nothing, not even the application's own commands
      {"plugin:window|title", kRemote, false},
      {"greet", kRemote, false},
      // the application's own commands from the local origin need no grant, in any window
      {"greet", kMain, true},
      {"greet", kOtherWindow, true},
      {"no_such_command", kMain, true},
      // the bridge's channel fetch is exempt everywhere
      {std::string{dremin::kChannelFetchCommand}, kMain, true},
      {std::string{dremin::kChannelFetchCommand}, kRemote, true},
  };
  for (const auto& test : cases) {
    const auto decision = dremin::check_command(permissions(), test.command, test.site);
    // Goes into each failure message, since the loop's line number does not tell which row failed.
    const std::string where =
        test.command + " from " + test.site.origin + " window " + test.site.window_label;
    EXPECT_EQ(decision.allowed, test.allowed) << where;
    // The refusal text is compared whole: empty when allowed, else for example "Command
    // plugin:window|close not allowed by ACL".
    EXPECT_EQ(decision.refusal,
              test.allowed ? "" : "Command " + test.command + " not allowed by ACL")
        << where;
    // No row here expects a command scope, not even the granted open_url; a scoped grant is tested
    // further down.
    EXPECT_FALSE(decision.grant_scope) << where;
  }
}

// With no data, a "plugin:" command is refused, while a plain name passes from the local origin
// because app_commands_need_grants is not set.
TEST(AclCheck, EmptyPermissionDataGrantsNoNamespacedCommand) {
  const dremin::PermissionTables none;
  EXPECT_FALSE(dremin::check_command(none, "plugin:window|title", kMain).allowed);
  EXPECT_TRUE(dremin::check_command(none, "greet", kMain).allowed);
}

// Rules that the compiled-in capability does not exercise: deny before allow, web view
// patterns, remote contexts and command scopes.
TEST(AclCheck, DenyWinsAndEntriesMatchByPatternAndContext) {
  using dremin::ExecutionContext;
  dremin::permissions::PagePermissions custom;
  auto& grants = custom.grants;
  // This scope has index 0, which the open_url entry below refers to.
  grants.command_scopes.push_back({{{{"url", "https://a.example/*"}}}, {}});
  grants.allowed_commands["plugin:window|title"] = {
      {ExecutionContext::Local, {}, {"tool-*"}, {}, std::nullopt},
      {ExecutionContext::Remote, {"https://*.example.com/*"}, {"main"}, {}, std::nullopt}};
  // This entry names web views, not windows. The sites below give one label, which must therefore
  // serve as the web view's too. "?" stands for one character, so "view-1" passes and "view-12"
  // does not.
  grants.allowed_commands["plugin:opener|open_url"] = {
      {ExecutionContext::Local, {}, {}, {"view-?"}, std::size_t{0}}};
  grants.allowed_commands["plugin:window|close"] = {
      {ExecutionContext::Local, {}, {"*"}, {}, std::nullopt}};
  // "*" above allows close in each window and this entry takes "main" out again: "other" passes,
  // "main" is refused though an allow entry matches it.
  grants.denied_commands["plugin:window|close"] = {
      {ExecutionContext::Local, {}, {"main"}, {}, std::nullopt}};
  // Turns off the free pass for the application's own commands, so greet now needs the entry below
  // and is refused in the "settings" window.
  custom.app_commands_need_grants = true;
  grants.allowed_commands["greet"] = {{ExecutionContext::Local, {}, {"main"}, {}, std::nullopt}};
  const dremin_test::PermissionTableStore store{custom};

  const struct {
    std::string command;
    CallSite site;
    bool allowed;
  } cases[] = {
      {"plugin:window|title", {"dremin://localhost", true, "tool-1"}, true},
      {"plugin:window|title", {"dremin://localhost", true, "tool"}, false},
      {"plugin:window|title", {"https://docs.example.com", false, "main"}, true},
      {"plugin:window|title", {"https://example.org", false, "main"}, false},
      {"plugin:window|title", {"https://docs.example.com", false, "tool-1"}, false},
      {"plugin:opener|open_url", {"dremin://localhost", true, "view-1"}, true},
      {"plugin:opener|open_url", {"dremin://localhost", true, "view-12"}, false},
      {"plugin:window|close", {"dremin://localhost", true, "other"}, true},
      {"plugin:window|close", kMain, false},
      {"greet", kMain, true},
      {"greet", kOtherWindow, false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(dremin::check_command(store.tables(), test.command, test.site).allowed, test.allowed)
        << test.command << " from " << test.site.origin << " window " << test.site.window_label
        << " web view " << test.site.webview_label();
  }
  // The decision must also carry the scope of the entry that matched, so that the command can
  // check its arguments against it.
  const auto scoped = dremin::check_command(store.tables(), "plugin:opener|open_url",
                                            {"dremin://localhost", true, "view-1"});
  // ASSERT, because the next line dereferences the scope and must not run without one.
  ASSERT_TRUE(scoped.grant_scope);
  EXPECT_EQ(scoped.grant_scope->allow, grants.command_scopes[0].allow);
}

// A pattern has to cover the whole text, with case and leading spaces counting. "*" may take
// nothing and also crosses "/"; a backslash makes the next character literal. For "a*b*c" on
// "aXXbYYc" the stars take "XX" and "YY"; without the final "c" there is no match.
TEST(GlobMatch, Table) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "any/thing", true},
      {"win-*", "win-", true},
      {"win-*", "win-settings", true},
      {"win-*", "wi", false},
      {"https://*", "https://example.com/a/b?c", true},
      {"https://*", "http://example.com", false},
      {"https://*", " https://example.com", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*.example.com", "docs.example.com", true},
      {"?", "ä", true},  // one character, two bytes
      {"??", "ä", false},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"**a", "bbba", true},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(dremin::glob_match(test.pattern, test.text), test.matches)
        << test.pattern << " ~ " << test.text;
  }
}

}  // namespace
