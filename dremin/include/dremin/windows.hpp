// Native code's operations on the windows of the running application. Each is made on the
// main thread: from another thread, post it there with dremin::dispatch (dremin/main_thread.hpp);
// made off the main thread, or while no application runs, it does nothing and its error says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dremin/config.hpp"
#include "dremin/result.hpp"

namespace dremin {

// Opens a window with its own web view, as a configured window is opened at start: its page
// (config.url), its label, and the page permissions that the capabilities give that label. The
// error says why there is none: the label is malformed (check_window_label in
// dremin/window_description.hpp) or an open window has it, the description sets a field this
// platform does not act on, or this platform cannot open windows while the application runs.
Status create_window(const WindowConfig& config);

// Asks the window `label` to close, as its close button does; it is gone on a later turn of the
// loop, when the builder's window-closed hook hears of it. The error names a label of no open
// window.
Status close_window(std::string_view label);

// Sets the title of the window `label`.
Status set_title(std::string_view label, std::string_view title);

// The labels of the open windows, in order.
Result<std::vector<std::string>> windows();

}  // namespace dremin
