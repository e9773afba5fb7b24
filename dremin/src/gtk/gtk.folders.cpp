// The user's well-known folders on Linux: XDG user directories through GLib, the executable's
// own folder from /proc.
#include <filesystem>

#include "core/posix_path.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// GLib returns null for a folder it does not know, and building a std::string from null is
// undefined; here null becomes the empty string, which means "no such folder" to callers.
std::string from_glib(const gchar* text) {
  return text != nullptr ? std::string{text} : std::string{};
}

std::string special(GUserDirectory which) {
  return from_glib(g_get_user_special_dir(which));
}

// An empty base stays empty, so an unknown folder never turns into a path made of the leaf alone.
std::string under(const std::string& base, std::string_view leaf) {
  return base.empty() ? std::string{} : posix_path::join({base, std::string{leaf}});
}

// Reads the link with an error code, so a failure gives an empty string instead of an exception;
// /opt/demo/bin/demo gives /opt/demo/bin.
std::string executable_folder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string{} : self.parent_path().string();
}

std::string user_bin_folder() {
  // Only an absolute value counts: "/opt/bin" is returned unchanged, while "bin" or an empty value
  // falls through to .local/bin under the home folder.
  if (const gchar* bin = g_getenv("XDG_BIN_HOME");
      bin != nullptr && std::string_view{bin}.starts_with('/')) {
    return bin;
  }
  return under(from_glib(g_get_home_dir()), ".local/bin");
}

}  // namespace

std::string GtkBackend::folder(Folder which) const {
  switch (which) {
    case Folder::Audio:
      return special(G_USER_DIRECTORY_MUSIC);
    case Folder::Cache:
      return from_glib(g_get_user_cache_dir());
    case Folder::Config:
      return from_glib(g_get_user_config_dir());
    case Folder::Data:
    case Folder::LocalData:
      return from_glib(g_get_user_data_dir());
    case Folder::Document:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case Folder::Download:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case Folder::Picture:
      return special(G_USER_DIRECTORY_PICTURES);
    case Folder::Public:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case Folder::Video:
      return special(G_USER_DIRECTORY_VIDEOS);
    case Folder::Desktop:
      return special(G_USER_DIRECTORY_DESKTOP);
    case Folder::Template:
      return special(G_USER_DIRECTORY_TEMPLATES);
    case Folder::Resource:
      // Resource is the folder of the running program; Executable below is the user's folder for
      // programs, which need not contain this one.
      return executable_folder();
    case Folder::Temp:
      return from_glib(g_get_tmp_dir());
    case Folder::Home:
      return from_glib(g_get_home_dir());
    case Folder::Runtime:
      return from_glib(g_get_user_runtime_dir());
    case Folder::Font:
      return under(from_glib(g_get_user_data_dir()), "fonts");
    case Folder::Executable:
      return user_bin_folder();
  }
  // Reached only by a value that no case above names.
  return {};
}

}  // namespace dremin::gtk
