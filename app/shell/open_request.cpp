#include "app/shell/open_request.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace tarnwell {
namespace {

// QUrl lower-cases schemes and hosts; the rule compares them as written.
struct RawUrl {
  QString scheme;
  QString host;
};

std::optional<RawUrl> rawUrl(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?://(?:[^/?#@]*@)?([^/?#:]*))?"));
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return RawUrl{match.captured(1), match.captured(2)};
}

OpenRequest datasetIfZip(const QString& absolutePath) {
  if (QFileInfo(absolutePath).suffix().toLower() != QStringLiteral("zip")) return {};
  return {OpenRequest::Kind::openDataset, absolutePath};
}

}  // namespace

OpenRequest openRequestFor(const QString& argument, const QDir& workingDirectory) {
  const auto url = rawUrl(argument);
  if (!url) {
    if (argument.isEmpty()) return {};
    return datasetIfZip(QDir::cleanPath(workingDirectory.absoluteFilePath(argument)));
  }
  if (url->scheme == QStringLiteral("halvane")) {
    if (url->host == QStringLiteral("settings")) return {OpenRequest::Kind::showSettings, {}};
    return {};
  }
  const QUrl parsed(argument);
  if (!parsed.isValid() || !parsed.isLocalFile() || !parsed.host().isEmpty()) return {};
  return datasetIfZip(QDir::cleanPath(parsed.toLocalFile()));
}

}  // namespace tarnwell
