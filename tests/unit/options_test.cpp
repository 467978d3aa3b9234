#include "options.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(Options, ReadsValuesInEveryAcceptedForm) {
  struct Case {
    std::vector<std::string> args;
    bool serveOnly, portable, uninstall, version;
    long long port;
    std::string dataDir;
  };
  const Case cases[] = {
      {{}, false, false, false, false, 0, ""},
      {{"--serve-only", "-portable"}, true, true, false, false, 0, ""},
      {{"-port", "8080", "--data-dir=/tmp/x"}, false, false, false, false, 8080, "/tmp/x"},
      {{"--port=0x10", "-data-dir", "-weird"}, false, false, false, false, 16, "-weird"},
      {{"-version=true", "--uninstall=0"}, false, false, false, true, 0, ""},
      {{"-serve-only=F", "--portable=T"}, false, true, false, false, 0, ""},
      // Parsing stops at the first argument that is not an option.
      {{"-portable", "extra", "-port=oops"}, false, true, false, false, 0, ""},
      {{"--", "-port=oops"}, false, false, false, false, 0, ""},
      {{"-port=1", "-port=2"}, false, false, false, false, 2, ""},
      {{"-port=-5"}, false, false, false, false, -5, ""},
  };
  for (const Case& c : cases) {
    ParsedOptions p = parseOptions(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(p.exitStatus, -1) << p.message;
    EXPECT_EQ(p.options.serveOnly, c.serveOnly);
    EXPECT_EQ(p.options.portable, c.portable);
    EXPECT_EQ(p.options.uninstall, c.uninstall);
    EXPECT_EQ(p.options.version, c.version);
    EXPECT_EQ(p.options.port, c.port);
    EXPECT_EQ(p.options.dataDir, c.dataDir);
  }
}

TEST(Options, RefusesUnusableCommandLinesWithStatusTwo) {
  const std::vector<std::vector<std::string>> refused = {
      {"--nope"},        {"-port"},          {"-port=abc"},      {"-port", "12x"},
      {"-serve-only=yes"}, {"---port=1"},    {"-=1"},            {"-port=99999999999999999999"},
      {"-port=1_000"},   {"-port=08"},
  };
  for (const auto& args : refused) {
    ParsedOptions p = parseOptions(args);
    EXPECT_EQ(p.exitStatus, 2) << testing::PrintToString(args);
    EXPECT_NE(p.message.find("Puerto local; 0 elige uno libre"), std::string::npos);
  }
}

TEST(Options, HelpPrintsUsageAndEndsWithZero) {
  for (const char* name : {"-h", "--help", "-help=1"}) {
    ParsedOptions p = parseOptions({name});
    EXPECT_EQ(p.exitStatus, 0) << name;
    EXPECT_EQ(p.message, usageText());
  }
  for (const char* help : {"No abrir ventana", "Ejecutar sin instalar", "Desinstalar la aplicación",
                           "Directorio de datos", "Mostrar versión"}) {
    EXPECT_NE(usageText().find(help), std::string::npos) << help;
  }
}

}  // namespace
}  // namespace lumetra
