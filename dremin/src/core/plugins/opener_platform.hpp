// What the opener facility asks of the platform: handing URIs to the desktop's default
// handlers (or to a named application) and showing files in the file manager. Each backend
// implements these in its own file; none of them ever runs a shell command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dremin::opener {

// Called once, on the main thread, with nothing on success or the error text.
using Finished = std::function<void(std::optional<std::string> error)>;

// Opens `uri` with the desktop's default handler for it, or with `program` (an application
// the desktop knows, by its entry id or executable name) when one is named.
void launch_uri(const std::string& uri, const std::optional<std::string>& program, Finished done);

// Shows each path (absolute, existing) selected in the desktop's file manager, or at least
// opens the folders that contain them.
void reveal_items(const std::vector<std::string>& paths, Finished done);

// "file:///..." for an absolute path, with the characters that URIs reserve escaped.
std::string file_uri(const std::string& absolute_path);

}  // namespace dremin::opener
