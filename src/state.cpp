#include "state.h"

#include <rapidjson/reader.h>

#include <string>

#include "json.h"

namespace lumetra {
namespace {

using Kind = StateFacts::Kind;

// SAX handler: depth 1 is the record, depth 2 the value of one of its members, depth 3 an
// element of `attempts`, depth 4 a member value of that element.
class FactsHandler {
 public:
  explicit FactsHandler(StateFacts& facts) : facts_(facts) {}

  bool Null() { return value(Kind::null); }
  bool Bool(bool) { return value(Kind::other); }
  bool Int(int i) { return number(i == 1); }
  bool Uint(unsigned u) { return number(u == 1); }
  bool Int64(int64_t i) { return number(i == 1); }
  bool Uint64(uint64_t u) { return number(u == 1); }
  bool Double(double) { return number(false); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return number(false); }
  bool String(const char*, rapidjson::SizeType length, bool) {
    value(Kind::other);
    if (depth_ == 3 && inAttempts_ && elementKey_ == "id") elementIdOk_ = length > 0;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    if (depth_ == 1) topKey_.assign(s, length);
    if (depth_ == 3 && inAttempts_) elementKey_.assign(s, length);
    return true;
  }
  bool StartObject() {
    if (depth_ == 0) {
      rootIsObject_ = true;
    } else {
      value(Kind::object);
      if (depth_ == 2 && inAttempts_) {
        elementIdOk_ = false;
        elementQuestionsOk_ = false;
      }
    }
    ++depth_;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    if (depth_ == 2 && inAttempts_ && !(elementIdOk_ && elementQuestionsOk_)) {
      facts_.attemptsWellFormed = false;
    }
    return true;
  }
  bool StartArray() {
    value(Kind::array);
    if (depth_ == 1 && topKey_ == "attempts") inAttempts_ = true;
    ++depth_;
    return true;
  }
  bool EndArray(rapidjson::SizeType count) {
    --depth_;
    if (depth_ == 1) inAttempts_ = false;
    if (depth_ == 3 && inAttempts_ && elementKey_ == "questions") elementQuestionsOk_ = count > 0;
    return true;
  }

  bool rootIsObject() const { return rootIsObject_; }
  bool rootIsNull() const { return rootIsNull_; }

 private:
  bool number(bool one) {
    if (depth_ == 1 && topKey_ == "schema") {
      facts_.schema = Kind::other;
      facts_.schemaIsOne = one;
      return true;
    }
    return value(Kind::other);
  }

  // Called at the start of every value, before a container raises the depth.
  bool value(Kind kind) {
    if (depth_ == 0) {
      rootIsNull_ = kind == Kind::null;
      return true;
    }
    if (depth_ == 1) {
      if (topKey_ == "schema") {
        facts_.schema = kind;
        facts_.schemaIsOne = false;
      } else if (topKey_ == "attempts") {
        facts_.attempts = kind;
        facts_.attemptsWellFormed = true;
      } else if (topKey_ == "notes") {
        facts_.notes = kind;
      } else if (topKey_ == "caseDrafts") {
        facts_.caseDrafts = kind;
      } else if (topKey_ == "profile") {
        facts_.profile = kind;
      } else if (topKey_ == "bookmarks") {
        facts_.bookmarks = kind;
      }
      return true;
    }
    if (!inAttempts_) return true;
    if (depth_ == 2 && kind != Kind::object) facts_.attemptsWellFormed = false;
    if (depth_ == 3) {
      // String() sets the verdict for a string id; every other value fails.
      if (elementKey_ == "id") elementIdOk_ = false;
      if (elementKey_ == "questions") elementQuestionsOk_ = false;
    }
    return true;
  }

  StateFacts& facts_;
  int depth_ = 0;
  bool rootIsObject_ = false;
  bool rootIsNull_ = false;
  bool inAttempts_ = false;
  std::string topKey_;
  std::string elementKey_;
  bool elementIdOk_ = false;
  bool elementQuestionsOk_ = false;
};

}  // namespace

namespace {
Status rootMustBeObject(const FactsHandler& handler) {
  if (!handler.rootIsObject() && !handler.rootIsNull()) {
    return Status::failure(std::string(json::kInvalidPrefix) + "se esperaba un objeto JSON");
  }
  return {};
}
}  // namespace

Status readStateFacts(std::string_view body, StateFacts& facts) {
  facts = StateFacts();
  FactsHandler handler(facts);
  if (Status s = json::read(body, handler); !s.ok()) return s;
  return rootMustBeObject(handler);
}

Status readStateFactsInPlace(std::string& body, StateFacts& facts) {
  facts = StateFacts();
  FactsHandler handler(facts);
  if (Status s = json::readInPlace(body, handler); !s.ok()) return s;
  return rootMustBeObject(handler);
}

namespace {

// How many bytes at the end of text may be the start of a UTF-8 sequence still arriving.
std::size_t openSequence(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

void ArrivingState::grew(std::string_view arrived) {
  // A sequence cut by the edge of what has arrived is left for the next round.
  std::size_t end = arrived.size() - openSequence(arrived);
  if (badByte_ || end <= checked_) return;
  badByte_ = json::firstBadByte(arrived.substr(checked_, end - checked_)) != std::string_view::npos;
  checked_ = end;
}

Status ArrivingState::finish(std::string& body) {
  StateFacts facts;
  Status read;
  bool clean = !badByte_ && checked_ <= body.size() &&
               json::firstBadByte(std::string_view(body).substr(checked_)) == std::string_view::npos;
  if (clean) {
    FactsHandler handler(facts);
    read = json::readInPlace(body, handler, /*checked=*/true);
    if (read.ok()) read = rootMustBeObject(handler);
  } else {
    read = readStateFactsInPlace(body, facts);
  }
  if (!read.ok()) return read;
  return validateState(facts);
}

Status validateState(const StateFacts& f) {
  if (!f.schemaIsOne) return Status::failure("Versión de copia de seguridad incompatible");
  if (f.attempts != Kind::array && f.attempts != Kind::null) return Status::failure("Historial no válido");
  if (f.attempts == Kind::array && !f.attemptsWellFormed) {
    return Status::failure("Hay un ejercicio no válido en el historial");
  }
  const std::pair<const char*, Kind> objects[] = {
      {"notes", f.notes}, {"caseDrafts", f.caseDrafts}, {"profile", f.profile}};
  for (const auto& [name, kind] : objects) {
    if (kind != Kind::missing && kind != Kind::object) {
      return Status::failure(std::string("Campo ") + name + " no válido");
    }
  }
  if (f.bookmarks != Kind::missing && f.bookmarks != Kind::array && f.bookmarks != Kind::null) {
    return Status::failure("Marcadores no válidos");
  }
  return {};
}

}  // namespace lumetra
