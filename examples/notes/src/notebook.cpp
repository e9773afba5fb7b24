/*
 * Answers the page's note commands from a vector held in memory. A request passes the command
 * check, argument extraction and fault() before add() changes anything, so a rejected note leaves
 * both the list and the id counter untouched. Each path uses the reply once: send for a command
 * known here, release with a false return for another.
 */
#include "notebook.hpp"

#include <optional>

#include "dremin/args.hpp"
#include "dremin/log.hpp"
#include "dremin/page.hpp"

namespace notes {
namespace {

// The reason a note is not one: a missing or empty title, a body that is not text.
std::optional<std::string> fault(const nlohmann::json& note) {
  if (!note.is_object()) return "a note must be an object {title, body}";
  const auto title = note.find("title");
  if (title == note.end() || !title->is_string() || title->get<std::string>().empty()) {
    return "a note needs a `title` that is a non-empty string";
  }
  const auto body = note.find("body");
  // A missing body is accepted, but an explicit null is not a string and is refused.
  if (body != note.end() && !body->is_string()) return "the `body` of a note must be a string";
  return std::nullopt;
}

}  // namespace

bool Notebook::operator()(dremin::CommandRequest request) {
  if (request.command == "list_notes") {
    request.reply.send(dremin::CommandReply::success(list()));
    return true;
  }
  if (request.command != "add_note") {
    request.reply.release();
    return false;
  }
  auto note = dremin::extract_arg(request.command, "note", request.payload);
  if (!note) {
    request.reply.send(dremin::CommandReply::error(
        dremin::invalid_args_message("note", request.command, note.error().message)));
    return true;
  }
  if (const auto why = fault(*note)) {
    request.reply.send(
        dremin::CommandReply::error(dremin::invalid_args_message("note", request.command, *why)));
    return true;
  }
  const nlohmann::json added = add(*note);
  request.reply.send(dremin::CommandReply::success(added));
  // Every listening page hears of the new note from the native side, as data.
  const dremin::Status told =
      dremin::emit("main", "note-added", {{"id", added.at("id")}, {"title", notes_.back().title}});
  // By now the note is stored and the reply sent, so a failed emit is only logged.
  if (!told) dremin::log(dremin::LogLevel::Warning, "note-added: " + told.error().message);
  return true;
}

nlohmann::json Notebook::add(const nlohmann::json& note) {
  const std::uint64_t id = next_id_++;
  // at() and get() throw on a missing or mistyped title, so the note must have passed fault()
  // first; an absent body is stored as empty text.
  notes_.push_back(Note{id, note.at("title").get<std::string>(), note.value("body", "")});
  return {{"id", id}, {"count", notes_.size()}};
}

nlohmann::json Notebook::list() const {
  // Starting from array() makes an empty notebook answer [] instead of null.
  nlohmann::json list = nlohmann::json::array();
  for (const Note& note : notes_) {
    list.push_back({{"id", note.id}, {"title", note.title}, {"body", note.body}});
  }
  return list;
}

}  // namespace notes
