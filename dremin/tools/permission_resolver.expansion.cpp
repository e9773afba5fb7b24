// Set expansion, shared by the definition check and the resolution.
#include "permission_resolver.expansion.hpp"

#include <algorithm>
#include <string>

#include "dremin/command_key.hpp"
#include "permission_resolver.reading.hpp"

namespace dremin::permissions {
namespace {

// Walks depth first from an identifier through nested sets and collects the permissions it ends
// at, in member order. The walk recurses over one stack and one leaf list, both owned by the
// outermost call, and the first error ends it. Leaves hold pointers into the caller's namespaces,
// so that vector must outlive them and stay unchanged.
const PermissionNamespace* find_namespace(const std::vector<PermissionNamespace>& namespaces,
                                          std::string_view key) {
  const auto found = std::ranges::find(namespaces, key, &PermissionNamespace::key);
  return found == namespaces.end() ? nullptr : &*found;
}

const PermissionSet* find_set(const PermissionNamespace& ns, std::string_view name) {
  // The default set is a field outside the map, so this name finds a set in every namespace, even
  // when its member list is empty.
  if (name == "default") {
    return &ns.defaultSet;
  }
  const auto found = ns.permissionSets.find(std::string{name});
  return found == ns.permissionSets.end() ? nullptr : &found->second;
}

// `stack` holds the sets being expanded, to find a set that contains itself.
Status expand_into(const std::vector<PermissionNamespace>& namespaces, std::string_view identifier,
                   std::string_view context, std::vector<std::string>& stack,
                   std::vector<Leaf>& leaves) {
  const auto [ns_key, name] = command_key::split_permission_identifier(identifier);
  if (ns_key.empty()) {
    return fail(context, "permission identifier " + ticked(identifier) + " names no namespace");
  }
  const PermissionNamespace* ns = find_namespace(namespaces, ns_key);
  if (ns == nullptr) {
    return fail(context,
                "unknown permission namespace " + ticked(ns_key) + " in " + ticked(identifier));
  }
  // Sets are looked up first, so a set would hide a permission of the same name.
  if (const PermissionSet* set = find_set(*ns, name)) {
    if (std::ranges::find(stack, identifier) != stack.end()) {
      return fail(context, "permission set " + ticked(identifier) + " contains itself");
    }
    stack.emplace_back(identifier);
    for (const std::string& member : set->members) {
      // A bare member belongs to the namespace of the set that lists it, which may differ from the
      // one the walk started in.
      const std::string full = command_key::names_namespace(member)
                                   ? member
                                   : command_key::permission_identifier(ns->key, member);
      if (auto expanded = expand_into(namespaces, full, context, stack, leaves); !expanded) {
        return expanded;
      }
    }
    // The stack holds only the current path, so two sibling sets may share a third without
    // counting as a cycle; its permissions then appear twice in the leaves.
    stack.pop_back();
    return Done{};
  }
  const auto found = ns->permissions.find(std::string{name});
  if (found == ns->permissions.end()) {
    return fail(context, "unknown permission " + ticked(identifier));
  }
  leaves.push_back({ns, &found->second});
  return Done{};
}

}  // namespace

Result<std::vector<Leaf>> expand(const std::vector<PermissionNamespace>& namespaces,
                                 std::string_view identifier, std::string_view context) {
  std::vector<std::string> stack;
  std::vector<Leaf> leaves;
  // The lambda runs only on success, after the walk has filled the list; on failure the partial
  // leaves are dropped.
  return expand_into(namespaces, identifier, context, stack, leaves).transform([&] {
    return std::move(leaves);
  });
}

}  // namespace dremin::permissions
