// The build-time reference of the page API (window.__DREMIN__): what the interface scripts
// publish, found by running them in a script context of their own with a stand-in bridge that
// notes each command a call sends (page_api_reference.probe); each command matched with the
// permission that allows it and checked against the permission definitions
// (page_api_reference.permissions); and written as a Markdown reference and as a TypeScript
// file that checks the hand-written declarations member for member (page_api_reference.writing).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dremin/result.hpp"
#include "permission_resolver.model.hpp"

namespace dremin::page_api {

struct Function {
  std::string name;
  std::vector<std::string> parameters;  // as written: "code = 0", "...paths"
  std::vector<std::string> commands;    // the command keys one call sends, in order
  bool call_path = false;               // the bridge's invoke itself: any command
};

struct Class {
  std::string name;
  std::vector<std::string> parameters;  // of the constructor
  std::vector<std::string> fields;      // what an instance holds
  std::vector<Function> statics;
  std::vector<Function> methods;
};

struct Value {
  std::string name;
  std::string type;  // "string", "array", ...
};

struct Namespace {
  std::string name;
  std::vector<Function> functions;
  std::vector<Value> values;
  std::vector<Class> classes;
};

struct PageApi {
  std::vector<Namespace> namespaces;
};

struct Script {
  std::string name;  // for error messages
  std::string text;
};

// Runs `probe`, then `interface_scripts` in order, in one fresh script context, and reads what
// they published.
Result<PageApi> probe(const Script& probe, const std::vector<Script>& interface_scripts);

// A command's permission: the allow permission of its namespace, and whether the namespace's
// default set holds it.
struct CommandPermission {
  std::string namespace_key;  // "core:window"
  std::string permission;     // "core:window:allow-set-title"
  bool in_default = false;
};

struct PermissionIndex {
  std::map<std::string, CommandPermission> by_command;          // by command key
  std::map<std::string, std::vector<std::string>> commands_of;  // namespace -> its commands
};

PermissionIndex index_permissions(const std::vector<permissions::PermissionNamespace>& namespaces);

// Every way the page API and the permission data disagree, one message each: a member that
// sends a command no definition names, and a namespace of the definitions with commands that
// no member reaches. Empty when they agree.
std::vector<std::string> disagreements(const PageApi& api, const PermissionIndex& permissions);

// The commands of `namespace_key` that no member of the page API sends.
std::vector<std::string> commands_without_member(const PageApi& api,
                                                 const PermissionIndex& permissions,
                                                 std::string_view namespace_key);

// The Markdown reference; `sources` names what it was made from.
std::string markdown(const PageApi& api, const PermissionIndex& permissions,
                     const std::vector<std::string>& sources);

// A TypeScript file that type-checks only when the declarations of window.__DREMIN__ have
// exactly the namespaces and members the scripts publish.
std::string type_check(const PageApi& api);

}  // namespace dremin::page_api
