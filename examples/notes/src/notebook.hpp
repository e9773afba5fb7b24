// The notes of one run and the commands the page sends for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/app.hpp"

namespace notes {

struct Note {
  std::uint64_t id = 0;
  std::string title;
  std::string body;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Note, id, title, body)

// What the page sends for a new note: a title and, if it likes, a body.
struct NoteText {
  std::string title;
  std::string body;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NoteText, title, body)

// The argument object of `add_note`: {note: {title, body}}.
struct NewNote {
  NoteText note;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(NewNote, note)

struct Added {
  std::uint64_t id = 0;
  std::size_t count = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Added, id, count)

// The application's notes: `add_note` {note: {title, body}} -> {id, count} and `list_notes` ->
// [{id, title, body}, ...]; each added note is also emitted to the window's listeners as the
// event "note-added" {id, title}. Commands run on the main thread only, one request at a time,
// so the notes need no lock.
class Notebook {
 public:
  // Registers the notebook's commands; `notebook` lives as long as they do.
  static void add_commands(dremin::Builder& builder, std::shared_ptr<Notebook> notebook);

  dremin::Result<Added> add(const NoteText& text);
  [[nodiscard]] const std::vector<Note>& list() const { return notes_; }

 private:
  std::vector<Note> notes_;
  std::uint64_t next_id_ = 1;
};

}  // namespace notes
