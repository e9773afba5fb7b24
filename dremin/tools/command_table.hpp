// The table of every command of the built-in facilities' namespaces ("core:..."): whether it
// works on Linux and on Windows, and why not where it does not. Made from the permission
// definitions (which commands there are) and the compile-time lists of what the core and each
// backend lack (core/command_support.hpp, gtk/gtk.command_support.hpp,
// win32/win32.command_support.hpp).
#pragma once

#include <string>
#include <vector>

#include "permission_resolver.model.hpp"

namespace dremin::command_table {

struct Row {
  std::string command;
  std::string linux_lacks;    // empty where it works on Linux; else why not
  std::string windows_lacks;  // likewise for Windows
};

struct Namespace {
  std::string key;  // "core:window"
  std::vector<Row> rows;
};

// The facility namespaces of `definitions`, each with its commands in order. A command that a
// list names but no definition has is an error, one line each.
struct Table {
  std::vector<Namespace> namespaces;
  std::vector<std::string> errors;
};

Table make_table(const std::vector<permissions::PermissionNamespace>& definitions);

// The table as Markdown, with its counts.
std::string markdown(const Table& table);

// The commands some platform lacks, as a section of another reference: a heading at `level`
// ("##") and one line per command.
std::string lacking_section(const Table& table, const std::string& level);

}  // namespace dremin::command_table
