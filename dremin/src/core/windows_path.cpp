#include "core/windows_path.hpp"

#include <algorithm>

#include "core/path_parts.hpp"

namespace dremin::windows_path {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':';
}

// The start of a path: its drive or share, whether a separator roots it there, and where the
// rest begins.
struct Root {
  std::string device;   // "C:" as written, "\\server\share" with "\", or ""
  bool rooted = false;  // from the device's root (a share always is), or the current drive's
  std::size_t end = 0;  // the root as written is path.substr(0, end)
};

std::size_t part_end(std::string_view path, std::size_t from) {
  while (from < path.size() && !is_separator(path[from])) {
    ++from;
  }
  return from;
}

Root root_of(std::string_view path) {
  Root root;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // "\\server\share": both names present, else the path is only rooted.
    const std::size_t server_end = part_end(path, 2);
    std::size_t share_start = server_end;
    while (share_start < path.size() && is_separator(path[share_start])) {
      ++share_start;
    }
    const std::size_t share_end = part_end(path, share_start);
    if (server_end > 2 && share_end > share_start) {
      root.device = "\\\\" + std::string{path.substr(2, server_end - 2)} + "\\" +
                    std::string{path.substr(share_start, share_end - share_start)};
      root.rooted = true;
      root.end = share_end < path.size() ? share_end + 1 : share_end;
      return root;
    }
    root.rooted = true;
    root.end = 1;
    return root;
  }
  if (starts_with_drive(path)) {
    root.device = std::string{path.substr(0, 2)};
    root.rooted = path.size() > 2 && is_separator(path[2]);
    root.end = root.rooted ? 3 : 2;
    return root;
  }
  if (!path.empty() && is_separator(path[0])) {
    root.rooted = true;
    root.end = 1;
  }
  return root;
}

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = part_end(path, at);
    if (end > at) {
      parts.push_back(path.substr(at, end - at));
    }
    at = end + 1;
  }
  return parts;
}

std::string_view trim_trailing_separators(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) {
    path.remove_suffix(1);
  }
  return path;
}

// `device`, the root's "\" when `rooted`, and the parts of `rest` with "." and ".." resolved
// (a rooted path cannot climb above its root; a relative one keeps its ".." parts).
std::string assemble(std::string_view device, bool rooted, std::string_view rest, bool trailing) {
  std::vector<std::string_view> kept;
  for (const std::string_view part : split(rest)) {
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string result{device};
  if (rooted) {
    result += '\\';
  }
  if (kept.empty()) {
    if (rooted) {
      return result;
    }
    return result + (trailing ? ".\\" : ".");
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      result += '\\';
    }
    result += kept[i];
  }
  if (trailing) {
    result += '\\';
  }
  return result;
}

bool same_device(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool is_absolute(std::string_view path) {
  return root_of(path).rooted;
}

std::string normalize(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const Root root = root_of(path);
  const std::string_view rest = path.substr(root.end);
  return assemble(root.device, root.rooted, rest, !rest.empty() && is_separator(path.back()));
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  const std::string* first = nullptr;
  for (const std::string& part : parts) {
    if (part.empty()) {
      continue;
    }
    if (first == nullptr) {
      first = &part;
    } else {
      joined += '\\';
    }
    joined += part;
  }
  if (first == nullptr) {
    return ".";
  }
  // Separators that meet at the start name a share only when the first part itself starts
  // with exactly two of them and a name.
  const bool names_share = first->size() > 2 && is_separator((*first)[0]) &&
                           is_separator((*first)[1]) && !is_separator((*first)[2]);
  if (!names_share) {
    const auto leading = joined.find_first_not_of("\\/");
    if (leading != std::string::npos && leading > 1) {
      joined.erase(0, leading - 1);
    } else if (leading == std::string::npos && joined.size() > 1) {
      joined.erase(1);
    }
  }
  return normalize(joined);
}

std::string resolve(std::string_view cwd, const std::vector<std::string>& parts) {
  std::string device;
  std::string rest;
  bool rooted = false;
  // Takes `path` in front of what is resolved so far; true once a device and a root are known.
  const auto take = [&](std::string_view path) {
    if (path.empty()) {
      return false;
    }
    const Root root = root_of(path);
    if (!root.device.empty() && !device.empty() && !same_device(root.device, device)) {
      return false;  // another drive's path says nothing of this one's
    }
    if (device.empty()) {
      device = root.device;
    }
    if (!rooted) {
      const std::string_view own = path.substr(root.end);
      rest = rest.empty() ? std::string{own} : std::string{own} + "\\" + rest;
      rooted = root.rooted;
    }
    return rooted && !device.empty();
  };
  bool resolved = false;
  for (auto part = parts.rbegin(); part != parts.rend() && !resolved; ++part) {
    resolved = take(*part);
  }
  if (!resolved) {
    // The current folder of another drive is not known here: that drive's root stands for it.
    const std::string cwd_device = root_of(cwd).device;
    if (!device.empty() && !same_device(cwd_device, device)) {
      take(device + "\\");
    } else {
      take(cwd);
    }
  }
  return assemble(device, rooted, rest, false);
}

std::string dirname(std::string_view path) {
  const Root root = root_of(path);
  const std::string_view head = path.substr(0, root.end);
  const std::string_view rest = trim_trailing_separators(path.substr(root.end));
  const auto last = rest.find_last_of("\\/");
  if (rest.empty() || last == std::string_view::npos) {
    return head.empty() ? "." : std::string{head};
  }
  return std::string{head} + std::string{trim_trailing_separators(rest.substr(0, last))};
}

std::string basename(std::string_view path, std::string_view suffix) {
  if (starts_with_drive(path)) {
    path.remove_prefix(2);
  }
  path = trim_trailing_separators(path);
  const auto last = path.find_last_of("\\/");
  std::string_view base = last == std::string_view::npos ? path : path.substr(last + 1);
  return std::string{path_parts::without_suffix(base, suffix)};
}

std::string extname(std::string_view path) {
  return path_parts::extension(basename(path));
}

bool stays_inside(std::string_view path) {
  const Root root = root_of(path);
  if (root.rooted || !root.device.empty()) {
    return false;
  }
  return path_parts::stay_inside(split(path), [](std::string_view part) {
    return part.find(':') == std::string_view::npos && part.back() != '.' && part.back() != ' ';
  });
}

}  // namespace dremin::windows_path
