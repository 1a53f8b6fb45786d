#include "app/shell/open_request.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

// An argument is a file unless it is a "halvane://" or a "file://" address: a name with a colon
// is a name, whatever comes before the colon.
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
      {"HALVANE://settings", Kind::showSettings, ""},
      {"Halvane://settings", Kind::showSettings, ""},
      {"halvane://Settings", Kind::ignore, ""},
      {"halvane://about", Kind::ignore, ""},
      {"halvane://", Kind::ignore, ""},
      {"halvane:settings", Kind::ignore, ""},
      {"halvane:x.zip", Kind::openDataset, "/home/ana/Downloads/halvane:x.zip"},
      {"tag:2024.zip", Kind::openDataset, "/home/ana/Downloads/tag:2024.zip"},
      {"file:rel.zip", Kind::openDataset, "/home/ana/Downloads/file:rel.zip"},
      {"C:diag.zip", Kind::openDataset, "/home/ana/Downloads/C:diag.zip"},
      {":diag.zip", Kind::openDataset, "/home/ana/Downloads/:diag.zip"},
      {"mailto:a@b.zip", Kind::openDataset, "/home/ana/Downloads/mailto:a@b.zip"},
      {"https://example.com/a.zip", Kind::openDataset,
       "/home/ana/Downloads/https:/example.com/a.zip"},
      {"/data/Diagnostics.zip", Kind::openDataset, "/data/Diagnostics.zip"},
      {"/data/DIAGNOSTICS.ZIP", Kind::openDataset, "/data/DIAGNOSTICS.ZIP"},
      {"/data/tag:2024.zip", Kind::openDataset, "/data/tag:2024.zip"},
      {"diag.Zip", Kind::openDataset, "/home/ana/Downloads/diag.Zip"},
      {"../x/./diag.zip", Kind::openDataset, "/home/ana/x/diag.zip"},
      {"file:///data/with%20space.zip", Kind::openDataset, "/data/with space.zip"},
      {"FILE:///data/a.zip", Kind::openDataset, "/data/a.zip"},
      {"file:///data/bad-%FF-name.zip", Kind::openDataset, "/data/bad-\xff-name.zip"},
      {"file:///data/caf%C3%A9/../x.zip", Kind::openDataset, "/data/x.zip"},
      {"file:///data/tag%3A2024.zip", Kind::openDataset, "/data/tag:2024.zip"},
      {"/data/.zip", Kind::openDataset, "/data/.zip"},
      {"/data.zip/notes", Kind::ignore, ""},
      {"file://otherhost/data/a.zip", Kind::ignore, ""},
      {"tag:2024", Kind::ignore, ""},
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
// is no UTF-8, or relative in a folder that is not, travels as a percent-encoded file URL. A
// relative name is made absolute where the command ran: what it opens does not depend on the
// folder of the process that receives it.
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
      {"a.zip", "/home/ana", "/home/ana/a.zip", "/home/ana/a.zip"},
      {"tag:2024.zip", "/home/ana", "/home/ana/tag:2024.zip", "/home/ana/tag:2024.zip"},
      {"file:rel.zip", "/home/ana", "/home/ana/file:rel.zip", "/home/ana/file:rel.zip"},
      {"t\xff:g.zip", "/home/ana", "file:///home/ana/t%FF%3Ag.zip", "/home/ana/t\xff:g.zip"},
      {"file:///srv/x.zip", "/home/\xff", "file:///srv/x.zip", "/srv/x.zip"},
      {"HALVANE://settings", "/home/ana", "HALVANE://settings", ""},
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
    EXPECT_EQ(openRequestFor(text, QDir(QStringLiteral("/elsewhere"))).archivePath,
              QByteArray(c.archive));
  }
}

}  // namespace
}  // namespace tarnwell
