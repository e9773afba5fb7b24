// The shell's own page for a window whose page keeps ending its web process: the app's name,
// that the page stopped working, and a button that loads the page again. The app keeps
// running; nothing a page does can end it.
#pragma once

#include <string>
#include <string_view>

namespace dremin {

// The page's HTML for the app named `app_name` (written as text, never as markup).
[[nodiscard]] std::string stopped_page_html(std::string_view app_name);

}  // namespace dremin
