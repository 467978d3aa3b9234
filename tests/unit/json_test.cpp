#include "json.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace lumetra {
namespace {

// The public JSON parsing test suite: y_ files must be accepted, n_ files refused, and i_
// files may go either way but must come back.
TEST(JsonReader, AcceptsAndRefusesLikeTheParsingSuite) {
  const std::filesystem::path suite =
      std::filesystem::path(LUMETRA_SOURCE_DIR) / ".." / "shared" / "jsontestsuite" / "test_parsing";
  if (!std::filesystem::exists(suite)) GTEST_SKIP() << "no parsing suite at " << suite;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    const std::string text = testing_support::readText(entry.path().string());
    rapidjson::Document doc;
    const bool accepted = json::parse(text, doc).ok();
    EXPECT_EQ(accepted, json::wellFormed(text)) << name;
    std::string copy = text;
    rapidjson::BaseReaderHandler<> discard;
    EXPECT_EQ(accepted, json::readInPlace(copy, discard).ok()) << name;
    if (name.rfind("y_", 0) == 0) EXPECT_TRUE(accepted) << name;
    if (name.rfind("n_", 0) == 0) EXPECT_FALSE(accepted) << name;
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

TEST(JsonReader, MessagesSayWhatIsWrong) {
  rapidjson::Document doc;
  const std::string prefix(json::kInvalidPrefix);
  const std::string surrogate = prefix + "par sustituto UTF-16 no válido";
  const std::pair<std::string, std::string> cases[] = {
      {"", prefix + "no contiene ningún dato (posición 0)"},
      {"{\"a\":1", prefix + "falta «,» o «}» en un objeto (posición 6)"},
      {"[1] [2]", std::string(json::kTrailingData)},
      {"\"\xc3\x28\"", prefix + "texto que no es UTF-8 válido (posición 1)"},
      {"\"\xed\xa0\x80\"", prefix + "texto que no es UTF-8 válido (posición 1)"},
      {std::string("[1,\"a\0\"]", 8), prefix + "texto sin comillas de cierre (posición 5)"},
      // A NUL or a broken byte after a whole value is extra data.
      {std::string("[1]\0", 4), std::string(json::kTrailingData)},
      {"{} \xff", std::string(json::kTrailingData)},
      // Lone surrogate escapes, high or low, in a value or a name; a pair is one character.
      {R"(["\ud800"])", surrogate + " (posición 2)"},
      {R"(["\udc00"])", surrogate + " (posición 9)"},
      {R"(["a\udfffb"])", surrogate + " (posición 11)"},
      {R"({"\ude00":1})", surrogate + " (posición 9)"},
      {R"(["\ude00\ud83d"])", surrogate + " (posición 8)"},
      {R"(["\ud83d\ude00","\u00e9\ud7ff\ue000"])", "ok"},
  };
  for (const auto& [text, message] : cases) {
    Status parsed = json::parse(text, doc, json::Surrogates::refused);
    EXPECT_EQ(parsed.ok() ? "ok" : parsed.message(), message) << text;
    std::string copy = text;
    Status inPlace = json::parseInPlace(copy, doc, json::Surrogates::refused);
    EXPECT_EQ(inPlace.ok() ? "ok" : inPlace.message(), message) << text;
  }
  // Files stored by earlier versions may hold a lone low surrogate: they are still read. The
  // reader itself never took a lone high one.
  EXPECT_TRUE(json::parse(R"(["a\udc00b",{"\udfff":1}])", doc).ok());
  EXPECT_EQ(json::parse(R"(["\ud800"])", doc).message(), surrogate + " (posición 2)");
  EXPECT_EQ(json::parse(R"(["\ud83d\ude00"])", doc).ok() ? doc[0].GetString() : "", std::string("\xf0\x9f\x98\x80"));
  std::string deep(json::kMaxDepth + 1, '[');
  EXPECT_EQ(json::parse(deep + std::string(json::kMaxDepth + 1, ']'), doc).message(),
            prefix + "el anidamiento supera 1000 niveles");
  EXPECT_TRUE(json::parse(std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']'), doc).ok());
}

// A lead byte of a long form at the very end announces bytes past the text; read in place
// (where the stream's only end is a NUL) they must not be read or written. The texts are longer
// than a short string's own buffer, so the sanitizer build sees any byte touched past the end.
TEST(JsonReader, InPlaceStopsAtTheEndOfACutSequence) {
  const std::string head = "{\"notes\":\"" + std::string(24, 'a');
  const std::string cuts[] = {"\xf0", "\xf0]", "\xf4\x8f", "\xe2", "\xe2\x82", "\xef\"", "\xf0\x9f\x98"};
  for (const std::string& cut : cuts) {
    std::string text = head + cut;
    text.shrink_to_fit();
    rapidjson::Document doc;
    Status read = json::parseInPlace(text, doc, json::Surrogates::refused);
    EXPECT_EQ(read.message(), std::string(json::kInvalidPrefix) + "texto que no es UTF-8 válido (posición 34)")
        << testing::PrintToString(cut);
    EXPECT_EQ(text.size(), head.size() + cut.size());
  }
  // A whole sequence at the end of a string still reads, and takes no extra room.
  std::string whole = head + "\xe2\x82\xac\"}";
  whole.shrink_to_fit();
  const std::size_t capacity = whole.capacity();
  rapidjson::Document doc;
  ASSERT_TRUE(json::parseInPlace(whole, doc).ok());
  EXPECT_EQ(std::string(doc["notes"].GetString()), std::string(24, 'a') + "\xe2\x82\xac");
  EXPECT_EQ(whole.capacity(), capacity);
}

}  // namespace
}  // namespace lumetra
