// Runs the interface scripts in the engine's own script engine, outside any page, and reads
// the probe's description of what they published.
#include <jsc/jsc.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "page_api_reference.hpp"

namespace dremin::page_api {
namespace {

// Runs the probe script, then each interface script in the order given, then calls the function
// `__DREMIN_PAGE_API_PROBE__` and parses the JSON text it returns into a PageApi. All of them
// share one JSCContext, so globals left by one script are there for the next. The first script
// that throws ends the run with an Error. The owning pointers here release GLib objects and
// strings on every return path.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Each Owned gives up exactly one reference, so it may only wrap a pointer whose reference belongs
// to the caller.
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

struct Free {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, Free>;

// The value of `script` in `context`, or the exception it threw, named after `source`.
Result<Owned<JSCValue>> evaluate(JSCContext* context, std::string_view script,
                                 const std::string& source) {
  Owned<JSCValue> value{jsc_context_evaluate_with_source_uri(
      context, script.data(), static_cast<gssize>(script.size()), source.c_str(), 1)};
  // The exception belongs to the context, so it is held as a plain pointer, and its report is
  // copied into `message` before the clear lets go of it.
  if (JSCException* exception = jsc_context_get_exception(context)) {
    const OwnedText report{jsc_exception_report(exception)};
    std::string message = "running " + source + " threw: " + report.get();
    jsc_context_clear_exception(context);
    return Error{std::move(message)};
  }
  return value;
}

std::vector<std::string> strings_of(const nlohmann::json& list) {
  return list.get<std::vector<std::string>>();
}

// `at` throws on a missing key, and the conversions throw on a wrong type; read_description
// catches both.
Function function_of(const nlohmann::json& described) {
  return Function{.name = described.at("name"),
                  .parameters = strings_of(described.at("parameters")),
                  .commands = strings_of(described.at("commands")),
                  .call_path = described.at("callPath")};
}

std::vector<Function> functions_of(const nlohmann::json& list) {
  std::vector<Function> functions;
  for (const nlohmann::json& described : list) {
    functions.push_back(function_of(described));
  }
  return functions;
}

// Reading is all or nothing: one missing key or wrong type anywhere discards the namespaces
// already read and returns an Error.
Result<PageApi> read_description(std::string_view text) {
  try {
    const nlohmann::json described = nlohmann::json::parse(text);
    PageApi api;
    for (const nlohmann::json& space : described.at("namespaces")) {
      Namespace read;
      read.name = space.at("name");
      read.functions = functions_of(space.at("functions"));
      for (const nlohmann::json& value : space.at("values")) {
        read.values.push_back(Value{.name = value.at("name"), .type = value.at("type")});
      }
      for (const nlohmann::json& type : space.at("classes")) {
        read.classes.push_back(Class{.name = type.at("name"),
                                     .parameters = strings_of(type.at("parameters")),
                                     .fields = strings_of(type.at("fields")),
                                     .statics = functions_of(type.at("statics")),
                                     .methods = functions_of(type.at("methods"))});
      }
      api.namespaces.push_back(std::move(read));
    }
    return api;
  } catch (const nlohmann::json::exception& error) {
    return Error{std::string{"the probe's description cannot be read: "} + error.what()};
  }
}

}  // namespace

Result<PageApi> probe(const Script& probe, const std::vector<Script>& interface_scripts) {
  const Owned<JSCContext> context{jsc_context_new()};
  if (auto staged = evaluate(context.get(), probe.text, probe.name); !staged) {
    return staged.error();
  }
  for (const Script& script : interface_scripts) {
    if (auto ran = evaluate(context.get(), script.text, script.name); !ran) {
      return ran.error();
    }
  }
  // This call has to come after the loop, since it describes what the interface scripts have
  // published by then.
  auto described = evaluate(context.get(), "__DREMIN_PAGE_API_PROBE__()", probe.name);
  if (!described) {
    return described.error();
  }
  // jsc_value_to_string converts other values too, so without this test an undefined result would
  // reach the JSON parser as the text "undefined".
  if (jsc_value_is_string(described->get()) == FALSE) {
    return Error{probe.name + " described the page API with something other than text"};
  }
  const OwnedText text{jsc_value_to_string(described->get())};
  return read_description(text.get());
}

}  // namespace dremin::page_api
