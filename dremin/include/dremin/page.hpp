// Native code's calls into the pages of the running application: events for the page's
// listeners and scripts run in a page. Data always travels as JSON values passed as data,
// never spliced into script text. Both are made on the main thread (post them there with
// dremin::dispatch from another thread).
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dremin/result.hpp"

namespace dremin {

// Emits `event` with `payload` to the page listeners of the window labelled `window`,
// exactly as a page's emit to that label does: each listener in that window's web view (and
// each listener of another page that listens for events sent to that label) gets
// {event, id, payload}. The error says why nothing was sent: no application is running, the
// call was made off the main thread, the window does not exist or the event name is invalid.
Status emit(std::string_view window, std::string_view event, const nlohmann::json& payload);

// Emits `event` with `payload` to every page listener of every window, as a page's emit
// without a target does. The error says why nothing was sent, as for emit.
Status emit_all(std::string_view event, const nlohmann::json& payload);

// The outcome of a script: its result as JSON (null for undefined), or its error's text.
using EvalDone = std::function<void(Result<nlohmann::json> outcome)>;

// Runs `script` in the main frame of the window labelled `window`, as the body of an async
// function with one parameter, `args`, that holds `args` as a JSON value. The returned value
// (awaited when it is a promise) comes back as JSON; a thrown error comes back as the error, and
// so does a result whose JSON text is longer than the app's Limits::script_result.
// `done` is called once, on the main thread; at once when the script cannot be run.
void eval(std::string_view window, std::string_view script, const nlohmann::json& args,
          EvalDone done);

}  // namespace dremin
