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
      {"file:///data/bad-%FF-name.zip", Kind::openDataset, "/data/bad-\xff-name.zip"},
      {"file:///data/caf%C3%A9/../x.zip", Kind::openDataset, "/data/x.zip"},
      {"/data/.zip", Kind::openDataset, "/data/.zip"},
      {"/data.zip/notes", Kind::ignore, ""},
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
    EXPECT_EQ(request.archivePath, QByteArray(c.archive));
  }
}

// A name's bytes survive the command line and a hand-over (both carry text): an argument that
// is no UTF-8, or relative in a folder that is not, travels as a percent-encoded file URL.
TEST(OpenRequestTest, ArgumentsKeepTheBytesOfNamesThatAreNoUtf8) {
  const struct {
    const char* argument;
    const char* workingDirectory;
    const char* text;
    const char* archive;  // what the text opens
  } cases[] = {
      {"bad-\xff-name.zip", "/home/ana", "file:///home/ana/bad-%FF-name.zip",
       "/home/ana/bad-\xff-name.zip"},
      {"/srv/d\xe9j\xe0 vu.zip", "/", "file:///srv/d%E9j%E0%20vu.zip", "/srv/d\xe9j\xe0 vu.zip"},
      {"a.zip", "/home/\xff", "file:///home/%FF/a.zip", "/home/\xff/a.zip"},
      {"a.zip", "/home/ana", "a.zip", "/home/ana/a.zip"},
      {"/srv/caf\xc3\xa9.zip", "/home/\xff", "/srv/caf\xc3\xa9.zip", "/srv/caf\xc3\xa9.zip"},
      {"halvane://settings", "/home/\xff", "halvane://settings", ""},
      {"--screenshot=\xff.png", "/home/ana", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const QString text = argumentText(QByteArray(c.argument), QByteArray(c.workingDirectory));
    if (c.text) {
      EXPECT_EQ(text, QString::fromUtf8(c.text));
    } else {
      EXPECT_FALSE(text.startsWith(QStringLiteral("file:")));  // an option stays one
    }
    EXPECT_EQ(openRequestFor(text, QDir(QStringLiteral("/home/ana"))).archivePath,
              QByteArray(c.archive));
  }
}

}  // namespace
}  // namespace tarnwell
