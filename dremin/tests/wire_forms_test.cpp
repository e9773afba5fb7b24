// The bridge's wire forms end to end without a window: what the core writes is what the page
// scripts' reader (bridge_wire.js, run in a JavaScriptCore context of its own) reads, and what
// the page's writer sends is what the core reads, form by form.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/bridge_protocol.hpp"
#include "dremin/tests/kBridgeWire.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// Deleter for GObject references. A unique_ptr calls it for non-null pointers alone, so a null
// result from the library needs no check here.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

// What a page's context has and a bare one lacks, for the section's Base64 helpers.
constexpr std::string_view kBase64 = R"(
globalThis.btoa = globalThis.btoa || ((text) => {
  const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  let out = "";
  for (let i = 0; i < text.length; i += 3) {
    const n = (text.charCodeAt(i) << 16) | ((text.charCodeAt(i + 1) || 0) << 8) | (text.charCodeAt(i + 2) || 0);
    out += digits[n >> 18] + digits[(n >> 12) & 63] + (i + 1 < text.length ? digits[(n >> 6) & 63] : "=") +
      (i + 2 < text.length ? digits[n & 63] : "=");
  }
  return out;
});
globalThis.atob = globalThis.atob || ((text) => {
  const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  let out = "";
  for (let i = 0; i < text.length; i += 4) {
    const n = (digits.indexOf(text[i]) << 18) | (digits.indexOf(text[i + 1]) << 12) |
      ((digits.indexOf(text[i + 2]) & 63) << 6) | (digits.indexOf(text[i + 3]) & 63);
    out += String.fromCharCode(n >> 16);
    if (text[i + 2] !== "=") out += String.fromCharCode((n >> 8) & 255);
    if (text[i + 3] !== "=") out += String.fromCharCode(n & 255);
  }
  return out;
});
)";

// Runs `body` after the wire section, in a fresh context; its value (JSON text) read as JSON.
json run_with_wire(const std::string& body) {
  // Declared before the value, so the value is released first and the context last.
  const Owned<JSCContext> context{jsc_context_new()};
  // The wire section and the body share one function, so the body sees the section's names and may
  // use return. The Base64 helpers come before it, outside the function, and install themselves
  // just where the context has none.
  const std::string script = std::string{kBase64} + "(() => {\n" + std::string{tests::kBridgeWire} +
                             "\n" + body + "\n})()";
  const Owned<JSCValue> value{
      jsc_context_evaluate(context.get(), script.data(), static_cast<gssize>(script.size()))};
  // The exception belongs to the context and is not released here. The null returned after the
  // failure lets the caller go on to its own comparison.
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    ADD_FAILURE() << "the script threw: " << jsc_exception_get_message(exception);
    return nullptr;
  }
  gchar* text = jsc_value_to_string(value.get());
  // Parsing without exceptions turns bad text, such as "undefined" from a body without a return,
  // into a discarded value, so g_free below is still reached.
  json result = json::parse(text, nullptr, false);
  g_free(text);
  return result;
}

// The reply as the web view's transport hands it to the forwarder: a text, or an array of values.
std::string as_transported(const bridge::WireReply& wire) {
  const std::string ok = wire.ok ? "true" : "false";
  // The result is JavaScript source, pasted as an argument into the script. A long string with id
  // 7 becomes [7,true,"yyy..."]; a bytes reply has a fourth element, "bytes", which sets it apart.
  // dump() throws on text that is not UTF-8, so the encoder must have replaced stray bytes before
  // this point.
  switch (wire.form) {
    case bridge::WireReply::Form::Text:
      return json(wire.text).dump();
    case bridge::WireReply::Form::LongString:
      return "[" + std::to_string(wire.id) + "," + ok + "," +
             json(std::string{wire.string}).dump() + "]";
    case bridge::WireReply::Form::Bytes:
      return "[" + std::to_string(wire.id) + "," + ok + "," + json(wire.text).dump() +
             ",\"bytes\"]";
  }
  // Reached just when the form is none of those handled above.
  return "null";
}

TEST(WireForms, EveryReplyTheCoreWritesSettlesItsCallWithItsValue) {
  // Ten characters past the limit, measured from the constant, so the case stays a long one if the
  // limit changes.
  const std::string long_text(bridge::kLongReply + 10, 'y');
  struct Case {
    const char* what;
    CommandReply reply;
    json value;  // as the page's promise sees it; bytes as {"bytes": [...]}
  };
  const Case cases[] = {
      {"a short string", CommandReply::success("Chào Lan"), "Chào Lan"},
      {"a short error", CommandReply::error("no, \"never\""), "no, \"never\""},
      {"a string of digits and commas", CommandReply::success("12,3;4"), "12,3;4"},
      {"an empty string", CommandReply::success(""), ""},
      {"a long string", CommandReply::success(long_text), long_text},
      {"a long error", CommandReply::error(long_text), long_text},
      {"a string with a NUL", CommandReply::success(std::string("a\0b", 3)),
       std::string("a\0b", 3)},
      {"a string that is not UTF-8", CommandReply::success("x\xffy"), "x\xEF\xBF\xBDy"},
      {"bytes", CommandReply::success(json::binary({0, 1, 2, 250, 255})),
       json{{"bytes", {0, 1, 2, 250, 255}}}},
      {"no bytes", CommandReply::success(json::binary({})), json{{"bytes", json::array()}}},
      {"an object", CommandReply::success(json{{"n", 1}, {"list", {true, nullptr}}}),
       json{{"n", 1}, {"list", {true, nullptr}}}},
      {"null", CommandReply::success(nullptr), nullptr},
      {"a number error", CommandReply::error(42), 42},
  };
  for (const auto& c : cases) {
    const bridge::WireReply wire = bridge::encode_wire_reply(7, c.reply);
    // Both callbacks write to the same list, so a reply taken for an event shows up in the result.
    // An ArrayBuffer is turned into an object with an array, because JSON.stringify would write it
    // as {}.
    const json settled = run_with_wire(
        "const got = [];\n"
        "const read = wire.replyReader((id, ok, value) => got.push([id, ok,\n"
        "  value instanceof ArrayBuffer ? {bytes: Array.from(new Uint8Array(value))} : value]),\n"
        "  () => got.push('an event'));\n"
        "wire.forwardReply(" +
        as_transported(wire) +
        ", read);\n"
        "return JSON.stringify(got);");
    const bool ok = c.reply.kind == CommandReply::Kind::Success;
    // The outer array must hold exactly one entry, for example [[7,true,"Chào Lan"]], so a call
    // settled twice fails as well. The explicit json::array calls keep the nested braces from
    // being read in another way.
    EXPECT_EQ(settled, json::array({json::array({7, ok, c.value})})) << c.what;
  }
}

TEST(WireForms, EveryCallThePageWritesReadsAsItsArguments) {
  const std::string long_name(5000, 'n');
  struct Case {
    const char* what;
    // Pasted into the script as it stands, so each entry must be a complete expression.
    std::string args;  // a JavaScript expression
    const char* form;
    json read;  // the arguments as the core reads them
  };
  // The cases pin down when the page changes form. Strings of 5000 and 2000 characters go as
  // values, and so do eight of 600, though each is short, because together they make 4800. A
  // nested object keeps the call as text even beside a long string. The DataView starts at byte 1
  // of 9, 8, 7, 6 and spans 2, so just 8 and 7 may be sent.
  const Case cases[] = {
      {"a small object", R"({name: "Lan", n: 1.5, on: true, none: null})", "text",
       json{{"name", "Lan"}, {"n", 1.5}, {"on", true}, {"none", nullptr}}},
      {"nested values", R"({list: [1, {x: "y"}]})", "text", json{{"list", {1, {{"x", "y"}}}}}},
      {"long strings", R"({name: "n".repeat(5000), other: "o".repeat(2000), n: 3})", "values",
       json{{"name", long_name}, {"other", std::string(2000, 'o')}, {"n", 3}}},
      {"many short strings", R"(Object.fromEntries(Array.from({length: 8}, (_, i) =>
           ["k" + i, "v".repeat(600)])))",
       "values",
       [] {
         json all = json::object();
         for (int i = 0; i < 8; ++i) {
           all["k" + std::to_string(i)] = std::string(600, 'v');
         }
         return all;
       }()},
      {"long strings beside an object", R"({name: "n".repeat(5000), nested: {a: 1}})", "text",
       json{{"name", long_name}, {"nested", {{"a", 1}}}}},
      {"bytes", "new Uint8Array([0, 1, 255])", "bytes", json::binary({0, 1, 255})},
      {"a view of bytes", "new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2)", "bytes",
       json::binary({8, 7})},
  };
  for (const auto& c : cases) {
    // A call may be sent as one string or as several messages. The reader gets them in order and
    // must return null until the last, which completes the call; a call returned sooner yields the
    // string "early". The finished call shows its form by the member it has: text, bytes, or else
    // the separate command and arguments.
    const json read = run_with_wire(
        "const sent = wire.callMessages(5, 'greet', " + c.args +
        ");\n"
        "const messages = typeof sent === 'string' ? [sent] :\n"
        "  Array.from({length: sent.count}, (_, i) => sent[i]);\n"
        "const reader = wire.callReader();\n"
        "const whole = messages.map((message) => reader(message));\n"
        "if (whole.slice(0, -1).some((call) => call !== null)) return '\"early\"';\n"
        "const call = whole[whole.length - 1];\n"
        "if (call.text !== undefined) return JSON.stringify({form: 'text', id: call.id, text: "
        "call.text});\n"
        "if (call.bytes !== undefined) return JSON.stringify({form: 'bytes', id: call.id,\n"
        "  call: wire.bytesCallText(call.cmd, call.bytes)});\n"
        "return JSON.stringify({form: 'values', id: call.id, cmd: call.cmd, args: call.args});");
    // Stops on "early" and on a script that threw. The lookups below need an object, since
    // operator[] on a const json requires the key to exist.
    ASSERT_TRUE(read.is_object()) << c.what << ": " << read;
    EXPECT_EQ(read["form"], c.form) << c.what;
    EXPECT_EQ(read["id"], 5) << c.what;
    // A values call is put together from its command and arguments. Text and bytes both go through
    // decode_call, a bytes call after bytesCallText has written it as text.
    const bridge::Decoded decoded =
        read["form"] == "values"
            ? bridge::decode_values_call(json{{"cmd", read["cmd"]}, {"args", read["args"]}})
            : bridge::decode_call(
                  read[read["form"] == "text" ? "text" : "call"].get<std::string>());
    const auto* call = std::get_if<bridge::Call>(&decoded);
    // The streamed message is evaluated just when the assertion fails, which is when the variant
    // can hold an InvalidCall; on success that std::get would throw.
    ASSERT_NE(call, nullptr) << c.what << ": " << std::get<bridge::InvalidCall>(decoded).message;
    EXPECT_EQ(call->command, "greet") << c.what;
    // Bytes arrive as a plain vector, not as JSON. The cast reduces the library's binary value to
    // its vector base, so just the bytes are compared.
    if (c.read.is_binary()) {
      EXPECT_EQ(std::get<std::vector<std::uint8_t>>(call->payload),
                static_cast<const std::vector<std::uint8_t>&>(c.read.get_binary()))
          << c.what;
    } else {
      EXPECT_EQ(std::get<json>(call->payload), c.read) << c.what;
    }
  }
}

TEST(WireForms, ADeliveryReachesEachListenerOnceWithItsId) {
  const std::string delivery =
      bridge::encode_delivery("note", R"({"text":"</script> \u2028"})", {{3, 10}, {4, 11}});
  // dump() quotes the delivery as a JavaScript string, and JSON.parse turns that text back into a
  // value before it is forwarded. Anything reported as a reply would add an extra entry and fail
  // the comparison.
  const json heard = run_with_wire(
      "const heard = [];\n"
      "const read = wire.replyReader(() => heard.push('a reply'),\n"
      "  (handler, event) => heard.push([handler, event]));\n"
      "wire.forwardDelivery(JSON.parse(" +
      json(delivery).dump() +
      "), read);\n"
      "return JSON.stringify(heard);");
  const json payload = {{"text", "</script> \u2028"}};
  // One entry per listener, in the order given, with the same payload and each with its own id.
  EXPECT_EQ(heard,
            json::array({json::array({3, {{"event", "note"}, {"id", 10}, {"payload", payload}}}),
                         json::array({4, {{"event", "note"}, {"id", 11}, {"payload", payload}}})}));
}

}  // namespace
}  // namespace dremin
