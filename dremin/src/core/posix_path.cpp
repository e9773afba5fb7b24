/*
 * Path arithmetic for "/"-separated paths, done on the text alone without looking at the file
 * system. normalize is the core: join and resolve first build one long path and leave its dots and
 * doubled slashes to it. dirname and basename only cut the text, so they leave "." and ".." as
 * they are.
 */
#include "core/posix_path.hpp"

#include "core/path_parts.hpp"

namespace dremin::posix_path {
namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b"; whether the path was absolute or ended
// in a slash has to be read from the path itself. The parts are views into the argument and must
// not outlive it.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (const std::string_view part : split(path)) {
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      // A ".." removes the part before it unless that is a kept "..": "a/../../b" becomes "../b",
      // while "/../b" becomes "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);  // a relative path may climb; the root cannot
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      result += '/';
    }
    result += kept[i];
  }
  if (result.empty()) {
    if (absolute) {
      return "/";
    }
    return trailing ? "./" : ".";
  }
  if (trailing && result != "/") {
    result += '/';
  }
  return result;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) {
      continue;
    }
    if (!joined.empty()) {
      joined += '/';
    }
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::string_view cwd, const std::vector<std::string>& parts) {
  std::string path;
  // Walks from the last part back and stops once the path is absolute, so earlier parts no longer
  // count: "/x", "/y", "b" gives "/y/b" without reading "/x".
  for (auto part = parts.rbegin(); part != parts.rend() && !is_absolute(path); ++part) {
    if (part->empty()) {
      continue;
    }
    if (!path.empty()) path.insert(0, 1, '/');
    path.insert(0, *part);
  }
  // No part was absolute, so the working directory goes in front; with no parts at all it is the
  // result.
  if (!is_absolute(path)) {
    path = path.empty() ? std::string{cwd} : std::string{cwd} + "/" + path;
  }
  return std::string{trim_trailing_slashes(normalize(path))};
}

std::string dirname(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  path = trim_trailing_slashes(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  // Trimmed again because the cut can leave doubled slashes behind: "a//b" is cut to "a/" and
  // becomes "a".
  return std::string{trim_trailing_slashes(path.substr(0, slash))};
}

std::string basename(std::string_view path, std::string_view suffix) {
  path = trim_trailing_slashes(path);
  if (path == "/") {
    return "";
  }
  const auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string{path_parts::without_suffix(base, suffix)};
}

std::string extname(std::string_view path) {
  return path_parts::extension(basename(path));
}

bool stays_inside(std::string_view path) {
  // This has to be tested before splitting, which drops the leading slash and would make "/a" look
  // like the relative "a".
  if (is_absolute(path)) {
    return false;
  }
  return path_parts::stay_inside(split(path));
}

}  // namespace dremin::posix_path
