#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

namespace tarnwell {

// What one URL or file handed to Halvane asks for.
struct OpenRequest {
  enum class Kind { ignore, showSettings, openDataset };
  Kind kind = Kind::ignore;
  QByteArray archivePath;  // openDataset: the archive's absolute local path, as its bytes

  friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

// Scheme "halvane" with host "settings" (both compared exactly, whatever the path) shows the
// settings; a local file, as a path or a file URL, whose extension is "zip" in any case opens a
// dataset; anything else is ignored. A relative path is taken from `workingDirectory`. A file
// URL's percent-encoded bytes are kept as they are, UTF-8 or not.
[[nodiscard]] OpenRequest openRequestFor(const QString& argument, const QDir& workingDirectory);

// A command-line argument as text that keeps the bytes of a file's name: one that is no UTF-8,
// or a relative one in a working folder whose path is no UTF-8, becomes the file URL of its
// absolute path with its bytes percent-encoded (as file managers hand such names over). Options
// stay as they are.
[[nodiscard]] QString argumentText(const QByteArray& argument, const QByteArray& workingDirectory);

}  // namespace tarnwell
