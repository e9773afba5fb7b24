// The shell's own page for a window whose page keeps ending its web process: the app's name,
// that the page stopped working, and a button that loads the page again. The app keeps
// running; nothing a page does can end it.
#pragma once

#include <string>
#include <string_view>

#include "dremin/context.hpp"

namespace dremin {

// The page's HTML for the app named `app_name` (written as text, never as markup). Its button
// reloads the document it is shown as, or, given `page_address`, loads that address (for a
// web view that shows it as a document of its own).
[[nodiscard]] std::string stopped_page_html(std::string_view app_name,
                                            std::string_view page_address = {});
// The same for the app `config` describes, named by its product name (or identifier).
[[nodiscard]] std::string stopped_page_html(const AppConfig& config,
                                            std::string_view page_address = {});

}  // namespace dremin
