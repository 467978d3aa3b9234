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
  const std::pair<std::string, std::string> cases[] = {
      {"", prefix + "no contiene ningún dato (posición 0)"},
      {"{\"a\":1", prefix + "falta «,» o «}» en un objeto (posición 6)"},
      {"[1] [2]", std::string(json::kTrailingData)},
      {"\"\xc3\x28\"", prefix + "texto que no es UTF-8 válido (posición 1)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(json::parse(text, doc).message(), message) << text;
  std::string deep(json::kMaxDepth + 1, '[');
  EXPECT_EQ(json::parse(deep + std::string(json::kMaxDepth + 1, ']'), doc).message(),
            prefix + "el anidamiento supera 1000 niveles");
  EXPECT_TRUE(json::parse(std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']'), doc).ok());
}

}  // namespace
}  // namespace lumetra
