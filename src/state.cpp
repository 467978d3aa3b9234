#include "state.h"

#include <rapidjson/reader.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

struct StateCheck::Impl {
  const std::string& body;
  std::mutex mutex;
  std::condition_variable more;
  std::size_t available = 0;  // bytes of body the reader may look at
  bool complete = false;
  std::size_t checked = 0;    // bytes of body already checked for UTF-8 and NUL
  bool badByte = false;
  StateFacts facts;
  Status verdict;
  std::size_t valueEnd = 0;
  std::thread reader;

  explicit Impl(const std::string& b) : body(b) {}

  // Waits until the body holds more than `position` bytes or is complete; returns how many
  // bytes it holds.
  std::size_t waitBeyond(std::size_t position) {
    std::unique_lock<std::mutex> lock(mutex);
    more.wait(lock, [&] { return available > position || complete; });
    return available;
  }
};

namespace {

// The body as the reader sees it: the bytes received so far, waiting for more at the edge. A
// NUL byte at the end stands for "no more input", as with a memory stream.
class GrowingStream {
 public:
  typedef char Ch;
  explicit GrowingStream(StateCheck::Impl& check) : check_(check), base_(check.body.data()) {}
  Ch Peek() {
    if (position_ < known_) return base_[position_];
    known_ = check_.waitBeyond(position_);
    return position_ < known_ ? base_[position_] : '\0';
  }
  Ch Take() {
    Ch c = Peek();
    if (position_ < known_) ++position_;
    return c;
  }
  std::size_t Tell() const { return position_; }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  StateCheck::Impl& check_;
  const char* base_;
  std::size_t position_ = 0;
  std::size_t known_ = 0;
};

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

StateCheck::StateCheck(const std::string& body) : impl_(std::make_unique<Impl>(body)) {
  Impl& impl = *impl_;
  impl.reader = std::thread([&impl] {
    GrowingStream stream(impl);
    FactsHandler handler(impl.facts);
    Status read = json::readValue<rapidjson::kParseNoFlags>(stream, handler);
    if (read.ok()) read = rootMustBeObject(handler);
    impl.verdict = read;
    impl.valueEnd = stream.Tell();
  });
}

StateCheck::~StateCheck() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->complete = true;
  }
  impl_->more.notify_one();
  if (impl_->reader.joinable()) impl_->reader.join();
}

void StateCheck::grew(std::size_t size) {
  Impl& impl = *impl_;
  // UTF-8 and NUL bytes are checked here, apart from the reader, a sequence cut by the edge of
  // what has arrived being left for the next round.
  std::string_view arrived(impl.body.data(), size);
  std::size_t end = size - openSequence(arrived);
  if (!impl.badByte && end > impl.checked) {
    impl.badByte = json::firstBadByte(arrived.substr(impl.checked, end - impl.checked)) != std::string_view::npos;
    impl.checked = end;
  }
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.available = size;
  }
  impl.more.notify_one();
}

Status StateCheck::finish() {
  Impl& impl = *impl_;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.complete = true;
  }
  impl.more.notify_one();
  if (!impl.reader.joinable()) return impl.verdict;
  impl.reader.join();
  const std::string& body = impl.body;
  std::string_view all(body.data(), impl.available);
  bool clean = !impl.badByte && json::firstBadByte(all.substr(impl.checked)) == std::string_view::npos;
  // Anything unusual is read again whole, so that every refusal carries the exact message of
  // reading the complete body.
  if (!clean || !impl.verdict.ok() || impl.available != body.size()) {
    impl.verdict = readStateFacts(body, impl.facts);
  } else if (!json::onlyWhiteSpace(all.substr(impl.valueEnd))) {
    impl.verdict = Status::failure(std::string(json::kTrailingData));
  }
  if (impl.verdict.ok()) impl.verdict = validateState(impl.facts);
  return impl.verdict;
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
