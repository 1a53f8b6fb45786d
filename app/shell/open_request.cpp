#include "app/shell/open_request.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <filesystem>
#include <optional>

namespace tarnwell {
namespace {

// The two addresses an argument may be: "halvane://" and "file://", as the desktop hands files
// over; their schemes in any case, as in every URL. Anything else, colons or not, is a file's
// name ("tag:2024.zip", "file:rel.zip"). QUrl lower-cases hosts; the rule compares them as
// written.
struct Address {
  enum class Scheme { halvane, file };
  Scheme scheme;
  QString host;
};

std::optional<Address> addressIn(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^(halvane|file)://(?:[^/?#@]*@)?([^/?#:]*)"),
      QRegularExpression::CaseInsensitiveOption);
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const bool halvane = match.capturedView(1).compare(u"halvane", Qt::CaseInsensitive) == 0;
  return Address{halvane ? Address::Scheme::halvane : Address::Scheme::file, match.captured(2)};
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
  if (argument.isEmpty()) return {};
  const auto address = addressIn(argument);
  if (!address) {
    // Joined as bytes: QDir would take a name that starts with a colon for a resource.
    const QByteArray name = QFile::encodeName(argument);
    if (name.startsWith('/')) return datasetIfZip(name);
    return datasetIfZip(QFile::encodeName(workingDirectory.absolutePath()) + '/' + name);
  }
  if (address->scheme == Address::Scheme::halvane) {
    if (address->host == QStringLiteral("settings")) return {OpenRequest::Kind::showSettings, {}};
    return {};
  }
  const QUrl parsed(argument);
  if (!parsed.isValid() || !parsed.isLocalFile() || !parsed.host().isEmpty()) return {};
  return datasetIfZip(QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1()));
}

QString argumentText(const QByteArray& argument, const QByteArray& workingDirectory) {
  if (argument.startsWith('-') || (isUtf8(argument) && addressIn(QString::fromUtf8(argument)))) {
    return QString::fromUtf8(argument);
  }
  // A name is made absolute here: the running Halvane it may be handed to works elsewhere. An
  // unknown working folder leaves it as it is.
  const bool relative = !argument.startsWith('/') && !workingDirectory.isEmpty();
  const QByteArray path = relative ? workingDirectory + '/' + argument : argument;
  if (isUtf8(path)) return QString::fromUtf8(path);
  return QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/"));
}

}  // namespace tarnwell
