#include "app/shell/open_request.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(OpenRequestTest, SettingsUrlsZipFilesAndEverythingElseIgnored) {
  using Kind = OpenRequest::Kind;
  const QDir here(QStringLiteral("/home/ana/Downloads"));
  const struct {
    const char* argument;
    Kind kind;
    const char* archive;
  } cases[] = {
      {"halvane://settings", Kind::showSettings, ""},
      {"halvane://settings/monitoring?tab=2#x", Kind::showSettings, ""},
      {"halvane://user@settings:80/", Kind::showSettings, ""},
      {"halvane://Settings", Kind::ignore, ""},
      {"HALVANE://settings", Kind::ignore, ""},
      {"halvane://about", Kind::ignore, ""},
      {"halvane:settings", Kind::ignore, ""},
      {"halvane://", Kind::ignore, ""},
      {"/data/Diagnostics.zip", Kind::openDataset, "/data/Diagnostics.zip"},
      {"/data/DIAGNOSTICS.ZIP", Kind::openDataset, "/data/DIAGNOSTICS.ZIP"},
      {"diag.Zip", Kind::openDataset, "/home/ana/Downloads/diag.Zip"},
      {"../x/./diag.zip", Kind::openDataset, "/home/ana/x/diag.zip"},
      {"file:///data/with%20space.zip", Kind::openDataset, "/data/with space.zip"},
      {"file://otherhost/data/a.zip", Kind::ignore, ""},
      {"https://example.com/a.zip", Kind::ignore, ""},
      {"mailto:a@b.zip", Kind::ignore, ""},
      {"/data/notes.txt", Kind::ignore, ""},
      {"/data/archive.zip.txt", Kind::ignore, ""},
      {"/data/zip", Kind::ignore, ""},
      {"", Kind::ignore, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const OpenRequest request = openRequestFor(QString::fromUtf8(c.argument), here);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.archivePath, QString::fromUtf8(c.archive));
  }
}

}  // namespace
}  // namespace tarnwell
