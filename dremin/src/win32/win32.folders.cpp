// The user's well-known folders on Windows: the shell's known folders, the executable's own
// folder and the temporary folder, in UTF-8. The application's own folders are made from these
// by the core: its configuration and data roam with the user's profile (Roaming AppData), what
// belongs to this machine only, its cache and its logs stay in Local AppData.
#include <shlobj.h>

#include <string>

#include "win32/win32.backend.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
  CoString path;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, path.put()))) {
    return {};
  }
  return narrow(path.view());
}

std::string executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a longer path
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string{}
                                     : narrow(std::wstring_view{path}.substr(0, slash));
}

std::string temp_folder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) {
    return {};
  }
  std::wstring_view folder{path, length};
  // Written with a final separator; a drive's root keeps it.
  if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
    folder.remove_suffix(1);
  }
  return narrow(folder);
}

}  // namespace

std::string Win32Backend::folder(Folder which) const {
  switch (which) {
    case Folder::Audio:
      return known_folder(FOLDERID_Music);
    case Folder::Cache:
    case Folder::LocalData:
      return known_folder(FOLDERID_LocalAppData);
    case Folder::Config:
    case Folder::Data:
      return known_folder(FOLDERID_RoamingAppData);
    case Folder::Document:
      return known_folder(FOLDERID_Documents);
    case Folder::Download:
      return known_folder(FOLDERID_Downloads);
    case Folder::Picture:
      return known_folder(FOLDERID_Pictures);
    case Folder::Public:
      return known_folder(FOLDERID_Public);
    case Folder::Video:
      return known_folder(FOLDERID_Videos);
    case Folder::Desktop:
      return known_folder(FOLDERID_Desktop);
    case Folder::Template:
      return known_folder(FOLDERID_Templates);
    case Folder::Resource:
      return executable_folder();
    case Folder::Temp:
      return temp_folder();
    case Folder::Home:
      return known_folder(FOLDERID_Profile);
    case Folder::Font:
      return known_folder(FOLDERID_Fonts);
    case Folder::Runtime:     // no per-session folder of the user's own
    case Folder::Executable:  // no folder of the user's own programs on the search path
      return {};
  }
  return {};
}

}  // namespace dremin::win32
