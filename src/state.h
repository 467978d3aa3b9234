// The progress record as the service checks it: a few structural facts read in one pass, so
// that a damaged or foreign file never replaces the learner's work.
#pragma once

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

// Checks a save's body for bytes that are never JSON (broken UTF-8, NUL) while it arrives, so
// that once it is complete it can be read in place at once. The verdict equals that of
// readStateFacts and validateState on the complete body.
class ArrivingState {
 public:
  // The body now holds `arrived`; only the bytes not seen before are looked at.
  void grew(std::string_view arrived);
  // The body is complete; it is used up by the reading.
  Status finish(std::string& body);

 private:
  std::size_t checked_ = 0;
  bool badByte_ = false;
};

}  // namespace lumetra
