// The table of every facility command, as data and as Markdown.
#include "command_table.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "core/command_support.hpp"
#include "dremin/command_key.hpp"
#include "gtk/gtk.command_support.hpp"
#include "win32/win32.command_support.hpp"

namespace dremin::command_table {
namespace {

// Turns the permission definitions and three lists of unsupported commands into one table, then
// renders that table as a full Markdown document or as a short section for another one.
// `make_table` does the joining: it picks the facility namespaces by this prefix, takes their
// commands and asks `reason_in` why a platform lacks them; `check_names` then goes the other way
// and reports list entries that match no command. Both writers only read the finished `Table`.
// They share one convention with it: an empty reason means the command works on that platform, so
// the reason strings double as the yes/no flag.
constexpr std::string_view kFacilityPrefix = "core:";

// Why `list` says the command lacks, or "".
std::string reason_in(std::span<const UnsupportedCommand> list, std::string_view facility,
                      std::string_view command) {
  // The first match wins. An entry needs a reason that is not empty, since callers read an empty
  // result as "supported".
  const auto found = std::ranges::find_if(list, [&](const UnsupportedCommand& lacking) {
    return lacking.facility == facility && lacking.command == command;
  });
  return found == list.end() ? std::string{} : std::string{found->reason};
}

// Each entry of `list` must name a command of a facility namespace.
void check_names(std::span<const UnsupportedCommand> list, std::string_view list_name,
                 const Table& table, std::vector<std::string>& errors) {
  for (const UnsupportedCommand& lacking : list) {
    const std::string key = std::string{kFacilityPrefix} + std::string{lacking.facility};
    const auto space = std::ranges::find(table.namespaces, key, &Namespace::key);
    // Rows are searched only once the namespace is found, as `space` may be the end iterator. A
    // namespace without commands never enters the table, so a list entry for it is reported too.
    const bool named = space != table.namespaces.end() &&
                       std::ranges::find(space->rows, std::string{lacking.command},
                                         &Row::command) != space->rows.end();
    if (!named) {
      errors.push_back(std::string{list_name} + " names " + std::string{lacking.facility} + "|" +
                       std::string{lacking.command} + ", which no permission definition has");
    }
  }
}

std::string cell(const std::string& lacks) {
  return lacks.empty() ? "yes" : "no";
}

// `on_linux` and `on_windows` overlap, so the fields don't add up to `commands`. Three rows, one
// working on both, one on Linux only and one nowhere, give commands 3, on_linux 2, on_windows 1
// and neither 1.
struct Counts {
  std::size_t commands = 0;
  std::size_t on_linux = 0;
  std::size_t on_windows = 0;
  std::size_t neither = 0;
};

Counts counts_of(const std::vector<Row>& rows) {
  Counts counts;
  for (const Row& row : rows) {
    ++counts.commands;
    counts.on_linux += row.linux_lacks.empty() ? 1 : 0;
    counts.on_windows += row.windows_lacks.empty() ? 1 : 0;
    counts.neither += !row.linux_lacks.empty() && !row.windows_lacks.empty() ? 1 : 0;
  }
  return counts;
}

// The reasons of a row, once where both platforms give the same one.
std::string reasons_of(const Row& row) {
  if (row.linux_lacks.empty() && row.windows_lacks.empty()) return "";
  if (row.linux_lacks == row.windows_lacks) return row.linux_lacks;
  // From here the reasons differ, so each is labelled with its platform; if one is empty, only the
  // other appears.
  std::string text;
  if (!row.linux_lacks.empty()) text += "Linux: " + row.linux_lacks;
  if (!row.windows_lacks.empty()) {
    text += (text.empty() ? "" : "; ") + std::string{"Windows: "} + row.windows_lacks;
  }
  return text;
}

}  // namespace

Table make_table(const std::vector<permissions::PermissionNamespace>& definitions) {
  Table table;
  for (const permissions::PermissionNamespace& space : definitions) {
    if (!space.key.starts_with(kFacilityPrefix)) continue;
    Namespace read{.key = space.key, .rows = {}};
    // The lists hold bare facility names, so `core:window` is looked up as `window`.
    const std::string facility = space.key.substr(kFacilityPrefix.size());
    // A command of the namespace is one whose own allow permission allows it alone.
    for (const auto& [name, permission] : space.permissions) {
      // The size is tested first because `front()` on an empty list is undefined.
      // `index_permissions` applies the same filter, so both references agree on what counts as a
      // command.
      if (permission.allowCommands.size() != 1 ||
          command_key::allow_permission(permission.allowCommands.front()) != name) {
        continue;
      }
      const std::string& command = permission.allowCommands.front();
      // A reason from this list holds for both platforms and overrides theirs. Both fields then
      // carry the same text, which `reasons_of` prints once.
      const std::string elsewhere = reason_in(kCommandsOfOtherSystems, facility, command);
      const std::string on_linux = reason_in(gtk::kUnsupportedCommands, facility, command);
      const std::string on_windows = reason_in(win32::kUnsupportedCommands, facility, command);
      read.rows.push_back(Row{.command = command,
                              .linux_lacks = elsewhere.empty() ? on_linux : elsewhere,
                              .windows_lacks = elsewhere.empty() ? on_windows : elsewhere});
    }
    if (read.rows.empty()) continue;
    std::ranges::sort(read.rows, {}, &Row::command);
    table.namespaces.push_back(std::move(read));
  }
  std::ranges::sort(table.namespaces, {}, &Namespace::key);
  // The checks need the completed table: run earlier, they would report commands whose namespace
  // had not been added yet.
  check_names(kCommandsOfOtherSystems, "core/command_support.hpp", table, table.errors);
  check_names(gtk::kUnsupportedCommands, "gtk/gtk.command_support.hpp", table, table.errors);
  check_names(win32::kUnsupportedCommands, "win32/win32.command_support.hpp", table, table.errors);
  return table;
}

std::string markdown(const Table& table) {
  // A flat copy of the rows lets `counts_of` produce the totals, so the `all` line is counted the
  // same way as the line of a single namespace.
  std::vector<Row> all;
  for (const Namespace& space : table.namespaces) {
    all.insert(all.end(), space.rows.begin(), space.rows.end());
  }
  const Counts total = counts_of(all);
  std::string text =
      "# The commands of the built-in facilities\n\n"
      "Every command of the " +
      std::to_string(table.namespaces.size()) +
      " facility namespaces, and where it works: " + std::to_string(total.commands) +
      " commands, " + std::to_string(total.on_linux) + " of them work on Linux, " +
      std::to_string(total.on_windows) + " on Windows, and " + std::to_string(total.neither) +
      " on neither. Where a platform has no such operation the call is answered with "
      "\"plugin:<facility>|<command> is not supported on this platform\".\n\n"
      "Generated by dremin-command-table from the permission definitions and the lists of what "
      "the core and each backend lack (`src/core/command_support.hpp`, "
      "`src/gtk/gtk.command_support.hpp`, `src/win32/win32.command_support.hpp`); edit those, "
      "not this file. A test checks that it is current.\n\n"
      "| Namespace | Commands | Linux | Windows | Neither |\n|---|---|---|---|---|\n";
  for (const Namespace& space : table.namespaces) {
    const Counts counts = counts_of(space.rows);
    text += "| `" + space.key + "` | " + std::to_string(counts.commands) + " | " +
            std::to_string(counts.on_linux) + " | " + std::to_string(counts.on_windows) + " | " +
            std::to_string(counts.neither) + " |\n";
  }
  text += "| all | " + std::to_string(total.commands) + " | " + std::to_string(total.on_linux) +
          " | " + std::to_string(total.on_windows) + " | " + std::to_string(total.neither) + " |\n";
  for (const Namespace& space : table.namespaces) {
    text += "\n## `" + space.key +
            "`\n\n| Command | Linux | Windows | Not supported because |\n"
            "|---|---|---|---|\n";
    for (const Row& row : space.rows) {
      const std::string reasons = reasons_of(row);
      // The space before the reason is added with the reason, so a row without one ends in `| |`
      // and still has four cells.
      text += "| `" + row.command + "` | " + cell(row.linux_lacks) + " | " +
              cell(row.windows_lacks) + " |" + (reasons.empty() ? "" : " " + reasons) + " |\n";
    }
  }
  return text;
}

std::string lacking_section(const Table& table, const std::string& level) {
  // The leading newline sets the heading apart from the text it is appended to; a `level` of `##`
  // gives `## Commands a platform lacks`.
  std::string text = "\n" + level +
                     " Commands a platform lacks\n\n"
                     "These commands are answered \"... is not supported on this platform\" "
                     "where named, for the reason given (all of them: `docs/commands.md`).\n\n";
  for (const Namespace& space : table.namespaces) {
    for (const Row& row : space.rows) {
      if (row.linux_lacks.empty() && row.windows_lacks.empty()) continue;
      std::string where = "Linux and Windows";
      std::string why = reasons_of(row);
      // With one platform lacking, `where` already names it, so the plain reason replaces the
      // labelled text: `(Windows): reason`, not `(Windows): Windows: reason`. When both lack it,
      // the text from `reasons_of` stays, labelled only if the two reasons differ.
      if (row.linux_lacks.empty()) {
        where = "Windows";
        why = row.windows_lacks;
      } else if (row.windows_lacks.empty()) {
        where = "Linux";
        why = row.linux_lacks;
      }
      text.append("- `").append(space.key).append("` `").append(row.command).append("` (");
      text.append(where).append("): ").append(why).append("\n");
    }
  }
  return text;
}

}  // namespace dremin::command_table
