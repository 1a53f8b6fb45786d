#pragma once

#include <QDir>
#include <QString>

namespace tarnwell {

// What one URL or file handed to Halvane asks for.
struct OpenRequest {
  enum class Kind { ignore, showSettings, openDataset };
  Kind kind = Kind::ignore;
  QString archivePath;  // openDataset: the archive's absolute local path

  friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

// Scheme "halvane" with host "settings" (both compared exactly, whatever the path) shows the
// settings; a local file, as a path or a file URL, whose extension is "zip" in any case opens a
// dataset; anything else is ignored. A relative path is taken from `workingDirectory`.
[[nodiscard]] OpenRequest openRequestFor(const QString& argument, const QDir& workingDirectory);

}  // namespace tarnwell
