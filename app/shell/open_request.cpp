#include "app/shell/open_request.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <filesystem>
#include <optional>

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

OpenRequest datasetIfZip(const QByteArray& absolutePath) {
  const std::string normal =
      std::filesystem::path(absolutePath.toStdString()).lexically_normal().native();
  const size_t dot = normal.rfind('.');
  if (dot == std::string::npos || normal.find('/', dot) != std::string::npos ||
      QByteArray::fromStdString(normal.substr(dot + 1)).toLower() != "zip") {
    return {};
  }
  return {OpenRequest::Kind::openDataset, QByteArray::fromStdString(normal)};
}

bool isUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString decoded = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace

OpenRequest openRequestFor(const QString& argument, const QDir& workingDirectory) {
  const auto url = rawUrl(argument);
  if (!url) {
    if (argument.isEmpty()) return {};
    return datasetIfZip(QFile::encodeName(workingDirectory.absoluteFilePath(argument)));
  }
  if (url->scheme == QStringLiteral("halvane")) {
    if (url->host == QStringLiteral("settings")) return {OpenRequest::Kind::showSettings, {}};
    return {};
  }
  const QUrl parsed(argument);
  if (!parsed.isValid() || !parsed.isLocalFile() || !parsed.host().isEmpty()) return {};
  return datasetIfZip(QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1()));
}

QString argumentText(const QByteArray& argument, const QByteArray& workingDirectory) {
  const bool relative = !argument.startsWith('/');
  if (argument.startsWith('-') || (isUtf8(argument) && (!relative || isUtf8(workingDirectory) ||
                                                        rawUrl(QString::fromUtf8(argument))))) {
    return QString::fromUtf8(argument);
  }
  const QByteArray absolute = relative ? workingDirectory + '/' + argument : argument;
  return QStringLiteral("file://") + QString::fromLatin1(absolute.toPercentEncoding("/"));
}

}  // namespace tarnwell
