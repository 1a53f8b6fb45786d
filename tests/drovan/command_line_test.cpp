#include "drovan/command_line.h"

#include <gtest/gtest.h>

#include "tests/drovan/drovan_sandbox.h"

namespace tarnwell::testing {
namespace {

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
};

const std::string kUnknownBareFile =
    "Error: Unknown argument 'export.json'. Use -i for file import or no args for "
    "auto-collect.\nRun with --help for details.\n";

class CommandLineCases : public ::testing::TestWithParam<UsageCase> {};

// Help, version and usage errors end the run before anything is locked or opened.
TEST_P(CommandLineCases, AnswersWithoutLockingOrOpening) {
  DrovanSandbox sandbox;
  writeFile(sandbox.base() / "export.json", "[]");
  const UsageCase& c = GetParam();
  const DrovanOutput output = sandbox.run(c.arguments);
  EXPECT_EQ(output.status, c.status);
  EXPECT_EQ(output.out, c.out);
  EXPECT_EQ(output.err, c.err);
  EXPECT_FALSE(std::filesystem::exists(sandbox.dataFolder()));
}

INSTANTIATE_TEST_SUITE_P(
    Drovan, CommandLineCases,
    ::testing::Values(
        UsageCase{"VersionThenHelp", {"--version", "--help"}, 0, drovan::usageText(), ""},
        UsageCase{"HelpThenVersion", {"-h", "-v"}, 0, drovan::usageText(), ""},
        UsageCase{"HelpAfterFile", {"-i", "export.json", "--help"}, 0, drovan::usageText(), ""},
        UsageCase{"VersionAnywhere", {"--force", "-i", "x", "-v"}, 0, "drovan 1.2\n", ""},
        UsageCase{"BareFileName", {"export.json"}, 2, "", kUnknownBareFile},
        UsageCase{"ForceBeforeBareFile", {"--force", "export.json"}, 2, "", kUnknownBareFile},
        UsageCase{"DashIAlone", {"-i"}, 2, "", "Error: -i requires at least one file argument.\n"},
        UsageCase{"DashIWithOnlyForce",
                  {"-i", "--force"},
                  2,
                  "",
                  "Error: -i requires at least one file argument.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrovanUsage, TextHasTwentyOneLinesWithTheirIndents) {
  const std::string& text = drovan::usageText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  EXPECT_TRUE(text.starts_with("Usage: drovan [-i file ...]\n\n"));
  EXPECT_NE(text.find("\n                    On first run, exports the last 90 days of logs.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n                      .db    Metrics databases (Apple Core Data)\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  2  Usage error (no files, bad arguments)\n"));
}

// Arguments after -i that name nothing usable: one line each, then status 2 and no lock left.
TEST(DrovanFileArguments, NothingUsableIsAUsageErrorAndFreesTheLock) {
  DrovanSandbox sandbox;
  std::filesystem::create_directories(sandbox.dataFolder());
  writeFile(sandbox.base() / "notes.txt", "x");
  writeFile(sandbox.base() / "EXPORT.JSON", "[]");
  const DrovanOutput output =
      sandbox.run({"-i", "-x", "notes.txt", "EXPORT.JSON", "missing.json", "/nowhere/m.db"});
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.out, "");
  const std::string base = sandbox.base().string();
  EXPECT_EQ(output.err,
            "Error: Unknown option '-x'\n"
            "Error: Unsupported file type: notes.txt (expected .json or .db)\n"
            "Error: Unsupported file type: EXPORT.JSON (expected .json or .db)\n"
            "Error: File not found: " +
                base +
                "/missing.json\n"
                "Error: File not found: /nowhere/m.db\n");
  EXPECT_FALSE(std::filesystem::exists(sandbox.lockFile()));
}

}  // namespace
}  // namespace tarnwell::testing
