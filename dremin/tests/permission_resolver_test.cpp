// The permission data that ships with Dremin and the build-time resolution of capabilities.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "dremin/acl.hpp"
#include "dremin/command_key.hpp"
#include "dremin/permission_tables.hpp"
#include "fixture/page_permissions.hpp"  // generated from main_window.json
#include "permission_resolver.hpp"
#include "permission_table_store.hpp"

namespace {

namespace fs = std::filesystem;
using dremin::permissions::CapabilitySource;
using dremin::permissions::GrantEntry;
using dremin::permissions::PagePermissions;
using dremin::permissions::PermissionNamespace;
using dremin::permissions::ResolvedGrants;
using nlohmann::json;

// Loads the shipped permission definitions, resolves capabilities against them and compares the
// outcome with exact counts, names and messages. Definition files become namespaces of permissions
// and sets; a capability, from a fixture file or written inline, is then resolved for one platform
// into grants keyed like "plugin:window|title". The namespaces are loaded once and shared by the
// tests through `definitions()`. Further tests turn compiled-in and run-time tables back into the
// resolver's own types to compare them, and feed bad input to the library functions and to the
// resolver tool as a separate process.
const fs::path kDefinitions = DREMIN_PERMISSION_DEFINITIONS_DIR;
const fs::path kFixtures = DREMIN_TEST_FIXTURES_DIR;

// Lists the .json files directly inside the definitions directory; subdirectories are not
// searched. The library calls and the tool's command line both start from this list.
std::vector<fs::path> definition_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kDefinitions)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // A directory iterator gives entries in no specified order, so sorting makes the load order the
  // same on each run and machine.
  std::ranges::sort(files);
  return files;
}

// The static is filled on the first call and kept until the program ends, so references into it
// stay valid across tests. If loading fails, the throw fails the calling test and leaves the
// static unset, and the next call tries again.
const std::vector<PermissionNamespace>& definitions() {
  static const auto loaded = [] {
    auto result = dremin::permissions::load_definitions(definition_files());
    if (!result) throw std::runtime_error(result.error().message);
    return std::move(result).value();
  }();
  return loaded;
}

// Looks a namespace up by its exact key. It returns a reference and so has no way to say "none";
// an unknown key throws with its name, which fails the test that asked.
const PermissionNamespace& find(std::string_view key) {
  for (const auto& ns : definitions()) {
    if (ns.key == key) return ns;
  }
  throw std::runtime_error("no namespace " + std::string{key});
}

// Runs both steps a build needs, loading one capability file and resolving it against the shared
// definitions. An error from either step goes back to the caller unchanged, so tests can compare
// its message.
dremin::Result<ResolvedGrants> resolve_file(const fs::path& file,
                                            std::string_view platform = "linux") {
  auto sources = dremin::permissions::load_capabilities({file});
  if (!sources) return sources.error();
  return dremin::permissions::resolve(definitions(), *sources, platform);
}

// Skips the file loading step, for capabilities written in the test itself. The made-up source
// name "inline.json" is what error messages then begin with.
dremin::Result<ResolvedGrants> resolve_json(const json& capability) {
  return dremin::permissions::resolve(definitions(), {CapabilitySource{"inline.json", capability}},
                                      "linux");
}

TEST(PermissionDefinitions, CountsPerNamespace) {
  // Two permissions (allow and deny) per command; opener adds its URL scope; dialog,
  // clipboard and notification name their groups of commands as sets.
  struct Expected {
    std::string key;
    // Counts single permissions only. With a pair per command, 36 means 18 commands, and opener's
    // 7 is 3 pairs plus the URL scope.
    std::size_t permissions;
    std::size_t sets = 0;
  };
  const std::vector<Expected> expected = {
      {"core", 0},          {"core:app", 36},      {"core:event", 8},     {"core:image", 10},
      {"core:menu", 44},    {"core:path", 18},     {"core:resources", 2}, {"core:tray", 32},
      {"core:webview", 36}, {"core:window", 158},  {"opener", 7},         {"dialog", 10, 2},
      {"clipboard", 8, 2},  {"notification", 6, 1}};
  // Comparing the sizes first catches a namespace that is missing from the table; the loop below
  // looks up only the keys listed there.
  ASSERT_EQ(definitions().size(), expected.size());
  for (const auto& [key, count, sets] : expected) {
    EXPECT_EQ(find(key).permissions.size(), count) << key;
    EXPECT_EQ(find(key).permissionSets.size(), sets) << key;
    EXPECT_EQ(find(key).defaultSet.identifier, "default") << key;
    EXPECT_EQ(find(key).defaultSet.description, "") << key;
  }
  // The sum of the permissions column above. The five named sets are not part of it, so a new
  // command should raise this number by two and a new set should leave it alone.
  EXPECT_EQ(dremin::permissions::permission_count(definitions()), 375u);
}

TEST(PermissionDefinitions, EveryCommandHasItsAllowAndDenyPair) {
  const auto& app = find("core:app");
  const auto& allow = app.permissions.at("allow-dremin-version");
  // Permission names use hyphens where command names use underscores: `allow-dremin-version`
  // grants `dremin_version`.
  EXPECT_EQ(allow.allowCommands, std::vector<std::string>{"dremin_version"});
  EXPECT_TRUE(allow.denyCommands.empty());
  const auto& deny = find("core:window").permissions.at("deny-set-title");
  EXPECT_EQ(deny.denyCommands, std::vector<std::string>{"set_title"});
  EXPECT_TRUE(deny.allowCommands.empty());
  // These fields are optionals, so the test is whether they are present at all, not whether they
  // are empty.
  EXPECT_FALSE(deny.description || deny.scopeAllow || deny.scopeDeny || deny.platforms ||
               deny.version);
  for (const auto& ns : definitions()) {
    for (const auto& [name, permission] : ns.permissions) {
      // This permission carries a URL scope and no command, so it has no twin, and the lookup of
      // its command below would index an empty list.
      if (name == "allow-default-urls") continue;
      EXPECT_EQ(permission.allowCommands.size() + permission.denyCommands.size(), 1u)
          << ns.key << ":" << name;
      const std::string command = permission.allowCommands.empty() ? permission.denyCommands[0]
                                                                   : permission.allowCommands[0];
      // "allow-" has six characters and "deny-" five: "allow-title" gives "deny-title", and
      // "deny-set-title" gives "allow-set-title". As the loop visits both kinds, a pair with
      // either half missing is found.
      std::string twin =
          name.starts_with("allow-") ? "deny-" + name.substr(6) : "allow-" + name.substr(5);
      EXPECT_TRUE(ns.permissions.contains(twin)) << ns.key << ":" << name;
    }
  }
}

TEST(PermissionDefinitions, DefaultSetsKeepTheirOrder) {
  // Members from another namespace are written with their full key, as in "core:path:default"; the
  // sets below name their own namespace's permissions without a prefix.
  EXPECT_EQ(find("core").defaultSet.members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(
      find("core:app").defaultSet.members,
      (std::vector<std::string>{"allow-version", "allow-name", "allow-dremin-version",
                                "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                "allow-remove-listener", "allow-supports-multiple-windows"}));
  EXPECT_EQ(find("core:webview").defaultSet.members,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
  const auto& window = find("core:window").defaultSet.members;
  // An ASSERT, because the reads of the first, eighteenth and last member below need a list that
  // is long enough.
  ASSERT_EQ(window.size(), 28u);
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window[17], "allow-title");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  // These sizes return in the resolution of the main window below, where menu has 22 keys, path 9
  // and tray 16.
  EXPECT_EQ(find("core:menu").defaultSet.members.size(), 22u);
  EXPECT_EQ(find("core:path").defaultSet.members.size(), 9u);
  EXPECT_EQ(find("core:tray").defaultSet.members.size(), 16u);
  EXPECT_EQ(find("opener").defaultSet.members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));

  const auto& urls = find("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowCommands.empty());
  EXPECT_TRUE(urls.denyCommands.empty());
  EXPECT_FALSE(urls.scopeDeny.has_value());
  // The left side is an optional, and an absent one never equals a list, so this also proves that
  // the scope is there. The order of the entries counts.
  EXPECT_EQ(urls.scopeAllow, (std::vector<json>{{{"url", "mailto:*"}},
                                                {{"url", "tel:*"}},
                                                {{"url", "http://*"}},
                                                {{"url", "https://*"}}}));
}

TEST(PermissionResolution, MainWindowCapabilityGrants99KeysWithOneLocalEntryEach) {
  auto grants = resolve_file(kFixtures / "capabilities/main_window.json");
  ASSERT_TRUE(grants) << grants.error().message;
  ASSERT_EQ(grants->allowed_commands.size(), 99u);
  // In order: the context, remote URLs, windows, webviews and scope id. The entry applies to local
  // pages in window `main`, with no remote origin, no webview pattern and no scope of its own.
  const GrantEntry expected_entry{dremin::ExecutionContext::Local, {}, {"main"}, {}, std::nullopt};
  std::map<std::string, std::size_t> per_namespace;
  for (const auto& [key, entries] : grants->allowed_commands) {
    EXPECT_EQ(entries, std::vector<GrantEntry>{expected_entry}) << key;
    // Cuts the key at the bar: "plugin:app|version" is counted under "plugin:app". The counts
    // below add up to the 99 keys asserted above.
    per_namespace[key.substr(0, key.find('|'))]++;
  }
  EXPECT_EQ(per_namespace, (std::map<std::string, std::size_t>{{"plugin:app", 8},
                                                               {"plugin:event", 4},
                                                               {"plugin:image", 5},
                                                               {"plugin:menu", 22},
                                                               {"plugin:opener", 2},
                                                               {"plugin:path", 9},
                                                               {"plugin:resources", 1},
                                                               {"plugin:tray", 16},
                                                               {"plugin:webview", 4},
                                                               {"plugin:window", 28}}));
  // The map is ordered by key, so its two ends show the lowest and highest key granted.
  EXPECT_EQ(grants->allowed_commands.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(grants->allowed_commands.rbegin()->first, "plugin:window|title");
  for (const char* key : {"plugin:app|dremin_version", "plugin:window|title",
                          "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
                          "plugin:event|emit_to", "plugin:path|resolve_directory"}) {
    EXPECT_TRUE(grants->allowed_commands.contains(key)) << key;
  }
  // Commands that were not granted are simply absent from the allowed map. They do not appear as
  // denials either, since the denied map is checked to be empty below.
  for (const char* key : {"plugin:window|close", "plugin:window|set_title",
                          "plugin:window|set_size", "plugin:app|exit", "plugin:app|app_hide",
                          "plugin:opener|open_path", "plugin:webview|create_webview"}) {
    EXPECT_FALSE(grants->allowed_commands.contains(key)) << key;
  }
  EXPECT_TRUE(grants->denied_commands.empty());
  EXPECT_TRUE(grants->command_scopes.empty());
  // Opener's default set has three members but yields two command keys. The third,
  // `allow-default-urls`, names no command, so its URLs become a scope of the whole namespace,
  // stored under the bare key "opener".
  ASSERT_EQ(grants->global_scopes.size(), 1u);
  const auto& opener = grants->global_scopes.at("opener");
  EXPECT_EQ(opener.allow, find("opener").permissions.at("allow-default-urls").scopeAllow.value());
  EXPECT_TRUE(opener.deny.empty());
}

// The tables read back into the resolver's terms: grants in full, namespaces as the names of
// their commands' allow permissions.
std::vector<std::string> texts(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

// Copies the table's views into owned strings, in the resolver's own map type, so that plain
// equality can compare the two. The order of the records under a command is kept and counts in
// that comparison.
std::map<std::string, std::vector<GrantEntry>> read_commands(
    std::span<const dremin::CommandGrants> table) {
  std::map<std::string, std::vector<GrantEntry>> commands;
  for (const auto& [command, records] : table) {
    // Indexing creates the entry before its records are read, so a command with no records still
    // appears, with an empty list, and is not lost from the comparison.
    auto& entries = commands[std::string{command}];
    for (const dremin::GrantRecord& record : records) {
      entries.push_back({record.context, texts(record.remote_urls), texts(record.windows),
                         texts(record.webviews), record.scope_id});
    }
  }
  return commands;
}

// Rebuilds the complete grants from one set of tables: allowed and denied commands, scopes of
// commands and scopes of namespaces.
ResolvedGrants read_grants(const dremin::PermissionTables& tables) {
  ResolvedGrants grants;
  grants.allowed_commands = read_commands(tables.allowed_commands);
  grants.denied_commands = read_commands(tables.denied_commands);
  // The scopes must keep the table's order, because a grant's scope id is a position in this list.
  for (const auto& scope : tables.command_scopes) {
    grants.command_scopes.push_back(dremin::read_scope(scope));
  }
  for (const auto& [name, scope] : tables.global_scopes) {
    grants.global_scopes.emplace(name, dremin::read_scope(scope));
  }
  return grants;
}

// Reduces each namespace to the names of its allow permissions, since the tables carry no others.
std::map<std::string, std::vector<std::string>> permission_names(
    const std::vector<PermissionNamespace>& namespaces) {
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& ns : namespaces) {
    // Taken before the inner loop so that a namespace without permissions, such as `core`, still
    // gets an empty list and matches its row in the tables.
    auto& list = names[ns.key];
    for (const auto& entry : ns.permissions) {
      if (dremin::command_key::is_allow_permission(entry.first)) list.push_back(entry.first);
    }
  }
  return names;
}

// The same shape read from the tables, where the names are already limited to allow permissions;
// any other name there would make the comparison fail.
std::map<std::string, std::vector<std::string>> permission_names(
    const dremin::PermissionTables& tables) {
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& ns : tables.namespaces) names[std::string{ns.key}] = texts(ns.permissions);
  return names;
}

// What the build compiled in is exactly what the resolver computes, and so is what a store
// makes of the resolution at run time.
TEST(PermissionResolution, GeneratedSourceMatchesTheResolution) {
  auto grants = resolve_file(kFixtures / "capabilities/main_window.json");
  ASSERT_TRUE(grants) << grants.error().message;
  const PagePermissions resolved{definitions(), *grants, false};
  // Kept as a named local for the whole loop, because tables are made of spans and string views,
  // which do not own the text they show.
  const dremin_test::PermissionTableStore store{resolved};
  for (const dremin::PermissionTables& tables :
       {fixture::make_page_permissions(), store.tables()}) {
    EXPECT_EQ(permission_names(tables), permission_names(definitions()));
    EXPECT_EQ(read_grants(tables), *grants);
    EXPECT_FALSE(tables.app_commands_need_grants);
  }
}

TEST(PermissionResolution, CapabilityScopesRemoteOriginsAndPlatforms) {
  // Covers in one capability a remote-only context, a webview pattern, a denied command and a
  // permission written as an object with a scope of its own.
  const json capability = {
      {"identifier", "scoped"},
      {"local", false},
      {"remote", {{"urls", {"https://*.example.com"}}}},
      {"windows", {"main"}},
      {"webviews", {"side-*"}},
      {"permissions",
       {"core:window:allow-title",
        "core:window:deny-close",
        {{"identifier", "opener:allow-open-url"},
         {"allow", {{{"url", "https://example.com/*"}}}}}}},
  };
  auto grants = resolve_json(capability);
  ASSERT_TRUE(grants) << grants.error().message;
  const auto& title = grants->allowed_commands.at("plugin:window|title");
  // With `local` false there is a Remote entry and no Local one beside it.
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0].context, dremin::ExecutionContext::Remote);
  EXPECT_EQ(title[0].remote_urls, std::vector<std::string>{"https://*.example.com"});
  EXPECT_EQ(title[0].webviews, std::vector<std::string>{"side-*"});
  // The title permission was given as a plain string, so it has no scope to point to.
  EXPECT_FALSE(title[0].scope_id);
  EXPECT_TRUE(grants->denied_commands.contains("plugin:window|close"));
  const auto& open_url = grants->allowed_commands.at("plugin:opener|open_url");
  // The id is dereferenced next, which needs a value to be present. It indexes `command_scopes`,
  // unlike opener's default URLs, which belong to the namespace and not to one command.
  ASSERT_TRUE(open_url.at(0).scope_id);
  EXPECT_EQ(grants->command_scopes.at(*open_url[0].scope_id).allow,
            (std::vector<json>{{{"url", "https://example.com/*"}}}));

  // The same capability limited to Windows but resolved for "linux" is a success with nothing
  // granted, not an error.
  json elsewhere = capability;
  elsewhere["platforms"] = {"windows"};
  auto skipped = resolve_json(elsewhere);
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_TRUE(skipped->allowed_commands.empty());
}

// Used twice: once against the library calls and once against the tool, so both have to report the
// same text.
struct BadCapability {
  std::string file;
  std::string message;  // what the build reports, after the file name
};

const std::vector<BadCapability> kBadCapabilities = {
    {"unknown_permission.json", "unknown permission `core:window:allow-fly`"},
    {"unknown_namespace.json", "unknown permission namespace `teleport` in `teleport:default`"},
    {"malformed_windows.json",
     "malformed capability: `windows` of the capability must be a list of strings"},
    {"not_json.json", "malformed capability: not valid JSON"},
};

TEST(PermissionResolution, BadCapabilitiesAreRefusedNamingFileAndIdentifier) {
  for (const auto& bad : kBadCapabilities) {
    const fs::path file = kFixtures / "capabilities" / bad.file;
    auto grants = resolve_file(file);
    ASSERT_FALSE(grants) << bad.file;
    // The message starts with the path exactly as it was passed in, so the expected text is built
    // from the same `file` value.
    EXPECT_EQ(grants.error().message, file.string() + ": " + bad.message);
  }
  // A typo fails every build, also where the capability does not apply.
  json elsewhere = {{"identifier", "x"},
                    {"windows", {"main"}},
                    {"platforms", {"macos"}},
                    {"permissions", {"core:app:allow-versoin"}}};
  // Resolved for "linux" though the capability names only macOS. Were the platform looked at first
  // and the rest skipped, this would succeed with no grants, as the Windows case above does.
  auto grants = resolve_json(elsewhere);
  ASSERT_FALSE(grants);
  EXPECT_EQ(grants.error().message, "inline.json: unknown permission `core:app:allow-versoin`");
}

// The tool as the build runs it: a bad capability stops the build with the message.
TEST(PermissionResolverTool, FailsTheBuildOnABadCapability) {
  for (const auto& bad : kBadCapabilities) {
    const fs::path file = kFixtures / "capabilities" / bad.file;
    const fs::path output = fs::path{testing::TempDir()} / "page_permissions.cpp";
    // All cases write to the same path, and a file left from an earlier run would make the last
    // check of this loop fail.
    fs::remove(output);
    // The command goes through a shell, so the paths are quoted in case they contain spaces.
    std::string command = std::string{"\""} + DREMIN_PERMISSION_RESOLVER + "\" --output \"" +
                          output.string() + "\" --namespace t --platform linux --definitions";
    for (const auto& definition : definition_files()) command += " \"" + definition.string() + "\"";
    // The pipe carries standard output only; joining standard error to it is what lets the test
    // read the error message.
    command += " --capabilities \"" + file.string() + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    std::array<char, 512> buffer{};
    // Reads until the tool closes its end. Closing the pipe before that could cut the tool off in
    // the middle of its output.
    while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
      text.append(buffer.data(), n);
    // This is a wait status, not a bare exit code, so it is only compared with zero. A shell that
    // could not start the tool would also give a nonzero status; the exact text below tells the
    // two apart.
    const int status = pclose(pipe);
    EXPECT_NE(status, 0) << bad.file;
    EXPECT_EQ(text,
              "dremin-permission-resolver: error: " + file.string() + ": " + bad.message + "\n");
    // After a failure no output may remain for a later build step to pick up.
    EXPECT_FALSE(fs::exists(output)) << bad.file;
  }
}

// An application adds definition files of its own beside Dremin's; they are checked by
// structure, whatever the number of permissions.
TEST(PermissionDefinitions, AnApplicationsDefinitionsJoinDreminsAndResolve) {
  std::vector<fs::path> files = definition_files();
  files.push_back(kFixtures / "definitions/notes.json");
  auto namespaces = dremin::permissions::load_definitions(files);
  ASSERT_TRUE(namespaces) << namespaces.error().message;
  // Four more than the 375 shipped: the allow and deny pairs of `add_note` and `list_notes`.
  EXPECT_EQ(dremin::permissions::permission_count(*namespaces), 379u);
  const json capability = {{"identifier", "notes"},
                           {"windows", {"main"}},
                           {"permissions", {"core:app:default", "notes:default"}}};
  // Resolved against the list loaded here, because the shared `definitions()` has no `notes`
  // namespace.
  auto grants = dremin::permissions::resolve(
      *namespaces, {CapabilitySource{"notes-capability.json", capability}}, "linux");
  ASSERT_TRUE(grants) << grants.error().message;
  // Eight commands from the default set of `core:app` and two from that of `notes`.
  EXPECT_EQ(grants->allowed_commands.size(), 10u);
  EXPECT_TRUE(grants->allowed_commands.contains("plugin:notes|add_note"));
  EXPECT_TRUE(grants->allowed_commands.contains("plugin:notes|list_notes"));
}

TEST(PermissionDefinitions, BadDefinitionFilesAreRefusedNamingFileAndIdentifier) {
  // The message about a duplicate namespace also names the file that defined it first, so the path
  // must be spelled as `definition_files()` gives it.
  const fs::path opener = kDefinitions / "opener.json";
  const struct {
    std::string file;
    std::string message;  // after "<file>: "
  } cases[] = {
      {"bad_unknown_permission.json",
       "permission set `notes:default`: unknown permission `notes:allow-remove-note`"},
      {"bad_unknown_namespace.json",
       "permission set `notes:default`: unknown permission namespace `teleport` in "
       "`teleport:default`"},
      {"bad_duplicate_namespace.json",
       "permission namespace `opener` is defined twice (also in " + opener.string() + ")"},
      {"bad_duplicate_command.json", "command `add_note` is listed twice"},
      {"bad_duplicate_permission.json", "permission `allow-add-note` is defined twice"},
      {"bad_not_json.json", "is not valid JSON"},
      {"bad_namespace_name.json", "`namespace` must be a name such as \"core:window\""},
      {"bad_unknown_field.json", "unknown field `extra` in set `all`"},
  };
  for (const auto& test : cases) {
    const fs::path file = kFixtures / "definitions" / test.file;
    std::vector<fs::path> files = definition_files();
    // Added last, after the shipped files. For the duplicate `opener` this makes the fixture the
    // second definition, which is the one the message blames.
    files.push_back(file);
    auto namespaces = dremin::permissions::load_definitions(files);
    ASSERT_FALSE(namespaces) << test.file;
    EXPECT_EQ(namespaces.error().message, file.string() + ": " + test.message);
  }
}

TEST(PermissionDefinitions, BrokenDefinitionsAreRefused) {
  const struct {
    // One document in each case but the duplicate namespace, which needs two.
    std::vector<json> documents;
    std::string message;
  } cases[] = {
      {{{{"namespace", "a"}, {"commands", {"go", "go"}}, {"default", json::array()}}},
       "a.json: command `go` is listed twice"},
      {{{{"namespace", "a"}, {"commands", {"go"}}, {"default", {"allow-stop"}}}},
       "permission set `a:default`: unknown permission `a:allow-stop`"},
      {{{{"namespace", "a"}, {"commands", {"go"}}, {"default", {"b:default"}}}},
       "permission set `a:default`: unknown permission namespace `b` in `b:default`"},
      {{{{"namespace", "a"}, {"commands", json::array()}, {"default", {"a:default"}}}},
       "permission set `a:default`: permission set `a:default` contains itself"},
      {{{{"namespace", "a"}, {"default", json::array()}},
        {{"namespace", "a"}, {"default", json::array()}}},
       "permission namespace `a` is defined twice"},
      {{{{"namespace", "a"}, {"comands", {"go"}}, {"default", json::array()}}},
       "a.json: unknown field `comands` in the definition"},
  };
  for (const auto& test : cases) {
    std::vector<PermissionNamespace> namespaces;
    std::optional<std::string> error;
    for (const json& document : test.documents) {
      // Reports what is wrong within one document, such as a misspelled field, and starts the
      // message with the name given here. A namespace defined twice shows only when the parsed
      // documents are checked together.
      auto ns = dremin::permissions::parse_definition(document, "a.json");
      if (!ns) {
        error = ns.error().message;
        break;
      }
      namespaces.push_back(std::move(*ns));
    }
    // The joint check runs only if each document was parsed; otherwise the first parse error
    // stands as the result.
    if (!error) {
      auto checked = dremin::permissions::check_definitions(std::move(namespaces));
      if (!checked) error = checked.error().message;
    }
    // If nothing was refused, the placeholder differs from each expected message, so the case
    // fails with readable text and no empty optional is read.
    EXPECT_EQ(error.value_or("(accepted)"), test.message);
  }
}

}  // namespace
