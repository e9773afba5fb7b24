// The page API written down: the Markdown reference and the TypeScript check of the
// declarations.
#include <cstddef>

#include "dremin/command_key.hpp"
#include "page_api_reference.hpp"

namespace dremin::page_api {
namespace {

// Builds two texts from the same PageApi by plain string concatenation. markdown() goes through
// the namespaces, whose functions, statics and methods all become table rows through row(), and
// then lists the commands that no member sends. type_check() writes TypeScript constants that
// compile only if the declared names and functions match the published ones. Both keep the order
// in which the PageApi lists its namespaces and members.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before every part but the first, so "a" and "b" with ", " give "a, b",
    // and an empty list gives an empty text.
    text += (i == 0 ? "" : std::string{separator}) + parts[i];
  }
  return text;
}

// `text` as a code span of a table cell: "|" would end the cell.
std::string code_cell(std::string_view text) {
  std::string cell = "`";
  for (const char c : text) {
    // A command such as "plugin:x|y" comes out as "plugin:x\|y" and stays in one cell.
    cell += c == '|' ? std::string{"\\|"} : std::string(1, c);
  }
  return cell + "`";
}

// Counts namespace functions, statics and methods. Values and class constructors are left out,
// which matches the "functions and methods" wording in the introduction.
std::size_t function_count(const PageApi& api) {
  std::size_t count = 0;
  for (const Namespace& space : api.namespaces) {
    count += space.functions.size();
    for (const Class& type : space.classes) {
      count += type.statics.size() + type.methods.size();
    }
  }
  return count;
}

// row() must fill these four columns in this order. The closing newline lets the first row follow
// directly.
constexpr std::string_view kTableHead =
    "| Member | Sends | Allowed by | In the default set |\n|---|---|---|---|\n";

// One row: the member as a call (`written`), what it sends and which permissions allow that.
std::string row(const std::string& written, const Function& function,
                const PermissionIndex& permissions) {
  std::string sends;
  std::string allowed;
  std::string in_default;
  // Here the caller picks the command, so no fixed permission can be named and the default-set
  // cell gets no text of its own.
  if (function.call_path) {
    sends = "any command";
    allowed = "that command's permission";
  } else if (function.commands.empty()) {
    sends = "nothing (works in the page)";
  }
  // Each command adds one line to all three cells, so the nth command, its permission and its yes
  // or no stand level in the table.
  for (const std::string& command : function.commands) {
    const auto found = permissions.by_command.find(command);
    // Decided once, before `sends` grows, and used for all three cells. Two commands a and b, with
    // only a in the default set, give "`a`<br>`b`" beside "yes<br>no".
    const std::string separator = sends.empty() ? "" : "<br>";
    sends += separator + code_cell(command);
    // A command without an entry in the index still gets its line, "(none)" here and "no" in the
    // next cell, so the lines below it do not shift.
    allowed +=
        separator + (found == permissions.by_command.end() ? std::string{"(none)"}
                                                           : code_cell(found->second.permission));
    in_default +=
        separator +
        (found != permissions.by_command.end() && found->second.in_default ? "yes" : "no");
  }
  return "| " + code_cell(written) + " | " + sends + " | " + allowed + " | " + in_default + " |\n";
}

// `owner` brings its own dot: "A." with function f and parameters x and y gives "A.f(x, y)", while
// an empty owner gives "f(x, y)".
std::string call_of(std::string_view owner, const Function& function) {
  return std::string{owner} + function.name + "(" + joined(function.parameters, ", ") + ")";
}

std::string class_section(const Namespace& space, const Class& type,
                          const PermissionIndex& permissions) {
  std::string text = "\n### `" + space.name + "." + type.name + "`\n\n`new " + type.name + "(" +
                     joined(type.parameters, ", ") + ")`";
  if (!type.fields.empty()) {
    // The separator closes one code span and opens the next, so fields a and b become `a`, `b`
    // with the outer backticks added here.
    text += "; an instance holds `" + joined(type.fields, "`, `") + "`";
  }
  text += ".\n\n";
  text += kTableHead;
  // Statics are written with the class name in front because they are called on the class; methods
  // are written bare because they are called on an instance.
  for (const Function& function : type.statics) {
    text += row(call_of(type.name + ".", function), function, permissions);
  }
  for (const Function& function : type.methods) {
    text += row(call_of("", function), function, permissions);
  }
  return text;
}

std::string namespace_section(const Namespace& space, const PermissionIndex& permissions) {
  std::string text = "\n## `" + space.name + "`\n";
  // A namespace with only values or classes gets no table, rather than a head without rows.
  if (!space.functions.empty()) {
    text += "\n";
    text += kTableHead;
    for (const Function& function : space.functions) {
      text += row(call_of("", function), function, permissions);
    }
  }
  if (!space.values.empty()) {
    std::vector<std::string> values;
    values.reserve(space.values.size());
    for (const Value& value : space.values) {
      values.push_back("`" + value.name + "` (" + value.type + ")");
    }
    text += "\nValues: " + joined(values, ", ") + ".\n";
  }
  for (const Class& type : space.classes) {
    text += class_section(space, type, permissions);
  }
  return text;
}

// The names as a TypeScript union of string literals ("never" for none).
std::string union_of(const std::vector<std::string>& names) {
  // An empty union has to be `never`: keyof of a type without members is also `never`, so
  // SameMembers then holds, and AreFunctions has nothing to object to.
  if (names.empty()) {
    return "never";
  }
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  for (const std::string& name : names) {
    quoted.push_back("\"" + name + "\"");
  }
  return joined(quoted, " | ");
}

std::vector<std::string> names_of(const std::vector<Function>& functions) {
  std::vector<std::string> names;
  names.reserve(functions.size());
  for (const Function& function : functions) {
    names.push_back(function.name);
  }
  return names;
}

// Two checks of one declared type: its members are exactly `members`, and `functions` of them
// are functions.
std::string checks_of(const std::string& check, const std::string& type,
                      const std::vector<std::string>& members,
                      const std::vector<std::string>& functions) {
  // Each constant is assigned `true`, so it compiles only if its helper type works out to `true`.
  // `check` becomes part of a constant's name and must therefore be valid in a TypeScript
  // identifier and differ from call to call.
  return "const " + check + ": SameMembers<keyof " + type + ", " + union_of(members) +
         "> = true;\nconst " + check + "_functions: AreFunctions<" + type + ", " +
         union_of(functions) + "> = true;\n";
}

}  // namespace

std::string markdown(const PageApi& api, const PermissionIndex& permissions,
                     const std::vector<std::string>& sources) {
  std::string text =
      "# The page API\n\n"
      "`window.__DREMIN__`, the shell's page-side interface, as the interface scripts publish "
      "it: " +
      std::to_string(api.namespaces.size()) + " namespaces, " +
      std::to_string(function_count(api)) +
      " functions and methods. Generated when Dremin is built, from " + joined(sources, ", ") +
      " and the permission definitions; edit those, not this file.\n\n"
      "Every call goes through `window.__DREMIN__.core.invoke(command, args)` "
      "(`window.__DREMIN_INTERNALS__.invoke` is the same function). Each method below sends "
      "the command shown and returns a promise of its reply; the page's capabilities must "
      "allow the command with the permission shown, and a refusal rejects the promise with "
      "its message. \"In the default set\" says whether the namespace's `default` permission "
      "set (and so `core:default`, for the `core:` namespaces) allows it. A window or web view "
      "made without a label, and one from `getCurrentWindow()` or `getCurrentWebview()` where "
      "the shell gave the page none, names the calling one.\n\n"
      "The TypeScript declarations of all of it are in `dremin.d.ts` (installed under "
      "`share/dremin/types/`).\n";
  for (const Namespace& space : api.namespaces) {
    text += namespace_section(space, permissions);
  }
  text +=
      "\n## Commands without a method\n\n"
      "These commands have permissions but no method of `window.__DREMIN__` sends them: a "
      "page sends them with `core.invoke(\"plugin:<facility>|<command>\", args)`, and some "
      "are sent by what a method resolves with (the function that stops a listener). Where "
      "the platform has no such operation the call is answered with \"... is not supported "
      "on this platform\".\n\n";
  for (const auto& [namespace_key, commands] : permissions.commands_of) {
    // Only commands that no member sends are listed, and a namespace where none are left over gets
    // no line at all.
    const std::vector<std::string> missing =
        commands_without_member(api, permissions, namespace_key);
    if (missing.empty()) {
      continue;
    }
    // "..." is passed in place of a command name, so the line shows the general form of this
    // facility's commands.
    text +=
        "- `" + namespace_key + "` (`" +
        command_key::facility_command(command_key::facility_of_namespace(namespace_key), "...") +
        "`): `" + joined(missing, "`, `") + "`\n";
  }
  return text;
}

std::string type_check(const PageApi& api) {
  // On a mismatch the helper types become an object type naming the offending members, so the
  // compiler's message shows them. SameMembers tests undeclared names last: with a and b declared
  // but b and c published, it reports a first, and c only once a is settled. NotFunctions skips
  // names missing from T, since SameMembers already reports those. Its `never[]` parameters let a
  // function with any parameter list count as a function.
  std::string text =
      "// Generated by dremin-page-api-reference: type-checks only when the declarations of\n"
      "// window.__DREMIN__ have exactly the namespaces and members that the interface scripts\n"
      "// publish, with functions where they have functions.\n"
      "type DreminPageApi = Window[\"__DREMIN__\"];\n"
      "type SameMembers<Declared, Published> = [Exclude<Declared, Published>] extends [never]\n"
      "  ? [Exclude<Published, Declared>] extends [never]\n"
      "    ? true\n"
      "    : { undeclared: Exclude<Published, Declared> }\n"
      "  : { declaredButNotPublished: Exclude<Declared, Published> };\n"
      "type NotFunctions<T, K> = {\n"
      "  [P in Extract<K, keyof T>]: T[P] extends (...args: never[]) => unknown ? never : P;\n"
      "}[Extract<K, keyof T>];\n"
      "type AreFunctions<T, K> = [NotFunctions<T, K>] extends [never]\n"
      "  ? true\n"
      "  : { notFunctions: NotFunctions<T, K> };\n\n";
  std::vector<std::string> spaces;
  spaces.reserve(api.namespaces.size());
  for (const Namespace& space : api.namespaces) {
    spaces.push_back(space.name);
  }
  // Compares the namespace names themselves; the loop below then looks inside each namespace.
  text += "const check_namespaces: SameMembers<keyof DreminPageApi, " + union_of(spaces) +
          "> = true;\n";
  for (const Namespace& space : api.namespaces) {
    const std::string type = "DreminPageApi[\"" + space.name + "\"]";
    // Functions, values and classes all count as members, but only the functions go into the
    // function check. A class can be constructed but not called, so it would fail there.
    std::vector<std::string> members = names_of(space.functions);
    for (const Value& value : space.values) {
      members.push_back(value.name);
    }
    for (const Class& kind : space.classes) {
      members.push_back(kind.name);
    }
    text += checks_of("check_" + space.name, type, members, names_of(space.functions));
    for (const Class& kind : space.classes) {
      const std::string constructor = type + "[\"" + kind.name + "\"]";
      std::vector<std::string> statics = names_of(kind.statics);
      std::vector<std::string> static_members = statics;
      // keyof of a class constructor type includes "prototype", which the probe's statics need not
      // list. It is added to the members only, because it is not a function.
      static_members.emplace_back("prototype");
      text +=
          checks_of("check_" + space.name + "_" + kind.name, constructor, static_members, statics);
      // An instance has its fields and its methods as members, but only the methods must be
      // functions. InstanceType gets the instance's type from the constructor's, so the
      // declarations need not export it under a name.
      std::vector<std::string> instance = kind.fields;
      const std::vector<std::string> methods = names_of(kind.methods);
      instance.insert(instance.end(), methods.begin(), methods.end());
      text += checks_of("check_" + space.name + "_" + kind.name + "_instance",
                        "InstanceType<" + constructor + ">", instance, methods);
    }
  }
  return text;
}

}  // namespace dremin::page_api
