// The page API's commands matched with the permission definitions: which permission allows
// each, and where the two disagree.
#include <algorithm>
#include <functional>
#include <set>

#include "dremin/command_key.hpp"
#include "page_api_reference.hpp"

namespace dremin::page_api {
namespace {

// Whether the default set of `space` holds `permission`, directly or through a set of the
// same namespace.
bool default_holds(const permissions::PermissionNamespace& space, const std::string& permission) {
  // Sets may contain each other, so each is entered once. With a default of {a}, a = {b} and b =
  // {a}, the second visit to `a` fails to insert and the search ends with false instead of
  // recursing forever.
  std::set<std::string> seen;
  // A `std::function` because the lambda calls itself by name; it captures by reference and
  // doesn't outlive this call.
  std::function<bool(const std::vector<std::string>&)> holds =
      [&](const std::vector<std::string>& members) {
        for (const std::string& member : members) {
          if (member == permission) {
            return true;
          }
          const auto set = space.permissionSets.find(member);
          // The order matters: a name is marked as seen only if it is a set, and the recursion
          // runs only on the first visit. Skipping a seen set loses nothing, since a match inside
          // it would already have ended the search.
          if (set != space.permissionSets.end() && seen.insert(member).second &&
              holds(set->second.members)) {
            return true;
          }
        }
        return false;
      };
  return holds(space.defaultSet.members);
}

// Calls `visit(path, function)` for every function of the page API, with its path as a page
// script writes it ("window.Window.setTitle", "image.Image.new").
void for_each_function(const PageApi& api,
                       const std::function<void(const std::string&, const Function&)>& visit) {
  for (const Namespace& space : api.namespaces) {
    for (const Function& function : space.functions) {
      visit(space.name + "." + function.name, function);
    }
    for (const Class& type : space.classes) {
      for (const Function& function : type.statics) {
        visit(space.name + "." + type.name + "." + function.name, function);
      }
      // Methods carry `.prototype.` in their path, as in `window.Window.prototype.setTitle`, so a
      // static and a method of the same name stay distinct in messages.
      for (const Function& function : type.methods) {
        visit(space.name + "." + type.name + ".prototype." + function.name, function);
      }
    }
  }
}

// The command keys that the API's functions list, without duplicates. `call_path` is not
// consulted, so a function that can send any command counts only for what its `commands` hold.
std::set<std::string> commands_sent(const PageApi& api) {
  std::set<std::string> sent;
  for_each_function(api, [&](const std::string& /*path*/, const Function& function) {
    sent.insert(function.commands.begin(), function.commands.end());
  });
  return sent;
}

}  // namespace

PermissionIndex index_permissions(const std::vector<permissions::PermissionNamespace>& namespaces) {
  PermissionIndex index;
  for (const permissions::PermissionNamespace& space : namespaces) {
    // This creates the entry even if no command passes the filter below, so a namespace may map to
    // an empty list; `disagreements` allows for that.
    auto& commands = index.commands_of[space.key];
    // A command of the namespace is one whose own allow permission allows it alone.
    for (const auto& [name, permission] : space.permissions) {
      if (permission.allowCommands.size() != 1 ||
          command_key::allow_permission(permission.allowCommands.front()) != name) {
        continue;
      }
      const std::string& command = permission.allowCommands.front();
      commands.push_back(command);
      // The key is the namespaced command, the form `Function::commands` is compared in, while
      // `commands_of` keeps the bare name. `default_holds` likewise takes the bare permission
      // name, as the sets of a namespace list their members that way.
      index.by_command[command_key::namespaced_command(space.key, command)] =
          CommandPermission{.namespace_key = space.key,
                            .permission = command_key::permission_identifier(space.key, name),
                            .in_default = default_holds(space, name)};
    }
    std::ranges::sort(commands);
  }
  return index;
}

std::vector<std::string> disagreements(const PageApi& api, const PermissionIndex& permissions) {
  std::vector<std::string> found;
  for_each_function(api, [&](const std::string& path, const Function& function) {
    for (const std::string& command : function.commands) {
      // One message per function and command, so two members sending the same unknown command are
      // both named.
      if (!permissions.by_command.contains(command)) {
        std::string message = path;
        message += " sends " + command;
        message += ", which no permission definition names (no namespace has its allow permission)";
        found.push_back(std::move(message));
      }
    }
  });
  const std::set<std::string> sent = commands_sent(api);
  for (const auto& [namespace_key, commands] : permissions.commands_of) {
    // One command sent is enough: a namespace with 20 commands of which one is sent raises no
    // message. `commands_without_member` gives the other 19.
    const bool reached = std::ranges::any_of(commands, [&](const auto& command) {
      return sent.contains(command_key::namespaced_command(namespace_key, command));
    });
    // `any_of` is false for an empty list, so without the first test a namespace that has no
    // commands would be reported as unreached.
    if (!commands.empty() && !reached) {
      found.push_back(namespace_key +
                      " has commands in the permission definitions, and no member of the page "
                      "API sends any of them");
    }
  }
  return found;
}

std::vector<std::string> commands_without_member(const PageApi& api,
                                                 const PermissionIndex& permissions,
                                                 std::string_view namespace_key) {
  std::vector<std::string> missing;
  const auto commands = permissions.commands_of.find(std::string{namespace_key});
  // An unknown namespace gives an empty result, which a caller can't tell from one whose commands
  // are all sent.
  if (commands == permissions.commands_of.end()) {
    return missing;
  }
  const std::set<std::string> sent = commands_sent(api);
  // The result keeps the sorted order from `index_permissions` and holds bare command names,
  // though the test uses the namespaced key.
  for (const std::string& command : commands->second) {
    if (!sent.contains(command_key::namespaced_command(namespace_key, command))) {
      missing.push_back(command);
    }
  }
  return missing;
}

}  // namespace dremin::page_api
