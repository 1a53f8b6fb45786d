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

// An argument is a file unless it is an address: "halvane://" with the host "settings" (compared
// exactly, whatever the path) shows the settings, "file://" names a local file (as the desktop
// hands files over); the schemes in any case. Any other argument, colons or not, is a file's name,
// a relative one taken from `workingDirectory`. A local file whose extension is "zip" in any case
// opens a dataset; anything else is ignored. A file URL's percent-encoded bytes are kept as they
// are, UTF-8 or not.
[[nodiscard]] OpenRequest openRequestFor(const QString& argument, const QDir& workingDirectory);

// A command-line argument as text that keeps the bytes of a file's name, made absolute in
// `workingDirectory` (so a running Halvane it is handed to opens the same file): as it is when
// UTF-8, else as the file URL of its path with its bytes percent-encoded (as file managers hand
// such names over). Addresses and options stay as they are.
[[nodiscard]] QString argumentText(const QByteArray& argument, const QByteArray& workingDirectory);

}  // namespace tarnwell
