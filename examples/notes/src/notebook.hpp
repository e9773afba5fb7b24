// The notes of one run and the commands the page sends for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dremin/bridge.hpp"

namespace notes {

struct Note {
  std::uint64_t id;
  std::string title;
  std::string body;
};

// The application's command handler: `add_note` {note: {title, body}} -> {id, count} and
// `list_notes` -> [{id, title, body}, ...]; each added note is also emitted to the window's
// listeners as the event "note-added" {id, title}. It runs on the main thread only, one request at
// a time, so the notes need no lock.
class Notebook {
 public:
  bool operator()(dremin::CommandRequest request);

 private:
  nlohmann::json add(const nlohmann::json& note);
  nlohmann::json list() const;

  std::vector<Note> notes_;
  std::uint64_t next_id_ = 1;
};

}  // namespace notes
