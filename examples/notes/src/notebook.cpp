/*
 * Connects the page's two commands to one shared notebook: add checks, stores and announces a
 * note, and list hands back what add has stored.
 */
#include "notebook.hpp"

#include <memory>
#include <utility>

#include "dremin/args.hpp"
#include "dremin/log.hpp"
#include "dremin/page.hpp"

namespace notes {

void Notebook::add_commands(dremin::Builder& builder, std::shared_ptr<Notebook> notebook) {
  builder
      .command("add_note", [notebook](const NewNote& added) { return notebook->add(added.note); })
      .command("list_notes", [notebook] { return notebook->list(); });
}

dremin::Result<Added> Notebook::add(const NoteText& text) {
  if (text.title.empty()) {
    return dremin::Error{dremin::invalid_args_message(
        "note", "add_note", "a note needs a `title` that is a non-empty string")};
  }
  // Taken after the title check, so a rejected note uses up no id; the first accepted note returns
  // {1, 1}.
  const std::uint64_t id = next_id_++;
  notes_.push_back(Note{id, text.title, text.body});
  // Every listening page hears of the new note from the native side, as data.
  const dremin::Status told =
      dremin::emit("main", "note-added", {{"id", id}, {"title", text.title}});
  // The note is already stored, so a failed emit is only logged and the caller still gets its id.
  if (!told) dremin::log("notes", dremin::LogLevel::Warning, "note-added: " + told.error().message);
  return Added{id, notes_.size()};
}

}  // namespace notes
