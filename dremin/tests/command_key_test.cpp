// The command-key grammar: spelling, parsing back, permission names and identifiers.
#include "dremin/command_key.hpp"

#include <gtest/gtest.h>

#include "dremin/acl.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;
namespace key = dremin::command_key;
using key::FacilityCommand;

// Spells a key from its two parts, then parses it back to the same parts. Empty parts and NUL
// bytes must survive both ways.
TEST(CommandKey, SpellingAndParsingRoundTrip) {
  struct Case {
    std::string_view facility;
    std::string_view command;
    std::string_view key;
  };
  // The sv suffix keeps the full length of the literals with a NUL; without it "win\0dow" would be
  // read as "win". Since the split is at the first "|", a command may hold one but a facility may
  // not: "a|b" with "c" would come back as "a" and "b|c".
  const Case cases[] = {
      {"window", "title", "plugin:window|title"},
      {"opener", "open_url", "plugin:opener|open_url"},
      {"__DREMIN_CHANNEL__", "fetch", "plugin:__DREMIN_CHANNEL__|fetch"},
      {"", "title", "plugin:|title"},
      {"window", "", "plugin:window|"},
      {"", "", "plugin:|"},
      {"win\0dow"sv, "ti\0tle\0"sv, "plugin:win\0dow|ti\0tle\0"sv},
      {"window", "a|b", "plugin:window|a|b"},  // split at the first "|"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.key});
    const std::string spelled = key::facility_command(c.facility, c.command);
    EXPECT_EQ(spelled, c.key);
    EXPECT_EQ(spelled.size(), c.key.size());
    EXPECT_TRUE(key::names_facility(spelled));
    // The parentheses keep the comma in the braces from being read as a macro separator.
    EXPECT_EQ(key::parse_facility_command(spelled),
              (FacilityCommand{.facility = c.facility, .command = c.command}));
  }
  // The bridge's own channel is spelled like any facility's command.
  EXPECT_EQ(key::parse_facility_command(dremin::kChannelFetchCommand),
            (FacilityCommand{.facility = "__DREMIN_CHANNEL__", .command = "fetch"}));
}

// names_facility looks at the prefix alone, so "plugin:window" names a facility and still does not
// parse. That tells a malformed facility key from an application's command such as "greet", for
// which both checks say no.
TEST(CommandKey, MalformedOrApplicationKeysDoNotParse) {
  struct Case {
    std::string_view key;
    bool names_facility;
  };
  const Case cases[] = {
      {"plugin:window", true},           // no "|"
      {"plugin:", true},                 // nothing after the prefix
      {"plugin:window\0title"sv, true},  // a NUL byte is not a "|"
      {"greet", false},                  // the application's own command
      {"", false},
      {"Plugin:window|title", false},  // the prefix is exact
      {" plugin:window|title", false},
      {"plugin|window:title", false},
      {"\0plugin:window|title"sv, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.key});
    EXPECT_EQ(key::names_facility(c.key), c.names_facility);
    // No row parses, whatever names_facility says about it.
    EXPECT_EQ(key::parse_facility_command(c.key), std::nullopt);
  }
}

// Facilities built into the core have namespaces that begin with "core:", which is taken off
// before a key is spelled: "core:window" with "title" gives "plugin:window|title". Other
// namespaces are the facility's name already. "core:" alone leaves an empty name.
TEST(CommandKey, NamespacesAndPermissionNames) {
  EXPECT_EQ(key::facility_of_namespace("core:window"), "window");
  EXPECT_EQ(key::facility_of_namespace("opener"), "opener");
  EXPECT_EQ(key::facility_of_namespace("core:"), "");
  EXPECT_EQ(key::core_namespace("window"), "core:window");
  EXPECT_EQ(key::namespaced_command("core:window", "title"), "plugin:window|title");
  EXPECT_EQ(key::namespaced_command("opener", "open_url"), "plugin:opener|open_url");

  struct Case {
    std::string_view command;
    std::string_view allow;
    std::string_view deny;
  };
  // Each underscore becomes one hyphen, with no merging or trimming: "a__b_" gives "allow-a--b-".
  // An empty command leaves the bare prefix.
  const Case cases[] = {
      {"title", "allow-title", "deny-title"},
      {"set_title", "allow-set-title", "deny-set-title"},
      {"a__b_", "allow-a--b-", "deny-a--b-"},
      {"", "allow-", "deny-"},
      {"x\0_y"sv, "allow-x\0-y"sv, "deny-x\0-y"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.command});
    EXPECT_EQ(key::allow_permission(c.command), c.allow);
    EXPECT_EQ(key::deny_permission(c.command), c.deny);
  }
}

TEST(CommandKey, PermissionIdentifiers) {
  struct Case {
    std::string_view identifier;
    std::string_view namespace_key;
    std::string_view permission;
  };
  // The split is at the last ":", since a namespace may hold one itself: "core:path:default" is
  // "core:path" and "default", not "core" and "path:default".
  const Case cases[] = {
      {"core:path:default", "core:path", "default"},
      {"opener:allow-open-url", "opener", "allow-open-url"},
      {"core:default", "core", "default"},
      {"allow-title", "", "allow-title"},  // a bare name: no namespace
      {":x", "", "x"},
      {"ns:", "ns", ""},
      {"n\0s:p\0"sv, "n\0s"sv, "p\0"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.identifier});
    // ":x" counts as naming a namespace although that namespace is empty; the colon decides, not
    // what stands before it.
    EXPECT_EQ(key::names_namespace(c.identifier), c.identifier.find(':') != std::string_view::npos);
    EXPECT_EQ(
        key::split_permission_identifier(c.identifier),
        (key::PermissionIdentifier{.namespace_key = c.namespace_key, .permission = c.permission}));
    // Once split, "x" and ":x" both have an empty namespace, so the original spelling cannot be
    // rebuilt from the parts. With a namespace it can, even for an empty permission: "ns" and ""
    // give "ns:".
    if (!c.namespace_key.empty()) {
      EXPECT_EQ(key::permission_identifier(c.namespace_key, c.permission), c.identifier);
    }
  }
}

}  // namespace
