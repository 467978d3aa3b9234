// The progress record as the service checks it: a few structural facts read in one pass, so
// that a damaged or foreign file never replaces the learner's work.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "status.h"

namespace lumetra {

// What validateState looks at. Absent members are "missing"; for repeated member names the
// last one counts, as when the object is read into a map.
struct StateFacts {
  enum class Kind { missing, null, object, array, other };
  bool schemaIsOne = false;
  Kind schema = Kind::missing;
  Kind attempts = Kind::missing;
  bool attemptsWellFormed = true;  // every element an object with a non-empty string id and
                                   // a non-empty array questions
  Kind notes = Kind::missing;
  Kind caseDrafts = Kind::missing;
  Kind profile = Kind::missing;
  Kind bookmarks = Kind::missing;
};

// Reads body as one JSON object (the readJSON rules and messages) and gathers its facts.
// A top-level null reads as an empty object.
Status readStateFacts(std::string_view body, StateFacts& facts);
// The same for a body the caller no longer needs (read in place, several times faster).
Status readStateFactsInPlace(std::string& body, StateFacts& facts);

// The checks in their order; the first that fails decides the message.
Status validateState(const StateFacts& facts);

// Reads a save's body and checks it (readStateFacts, then validateState) while the body is
// still arriving, on a thread of its own, so that little is left to do after the last byte.
// The body string must have its whole length reserved before the first byte: it is read while
// it grows and must never move. Its verdict equals that of reading the complete body.
class StateCheck {
 public:
  explicit StateCheck(const std::string& body);
  ~StateCheck();
  StateCheck(const StateCheck&) = delete;
  StateCheck& operator=(const StateCheck&) = delete;

  // The body now holds its first `size` bytes (called by the thread that receives it).
  void grew(std::size_t size);
  // The body is complete: waits for the reader and gives the verdict.
  Status finish();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra
