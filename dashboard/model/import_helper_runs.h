#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

namespace tarnwell {

// The runs of the import helper a main window starts: the first import and the updates. The main
// thread never waits on a child: a run goes on as a detached process to its end (lock removed,
// completion announced) even when Halvane quits, and its end is reported here.
class ImportHelperRuns : public QObject {
  Q_OBJECT

 public:
  explicit ImportHelperRuns(std::filesystem::path helperPath, QObject* parent = nullptr);

  [[nodiscard]] bool helperExists() const;
  // A helper started by startFirstImport() has not ended yet.
  [[nodiscard]] bool isFirstImportRunning() const { return firstImportRunning_; }

  // Starts the helper without arguments; `ended` gets nothing when it succeeded, else the text to
  // show. Throws ProcessStartError.
  void startFirstImport(std::function<void(const std::optional<QString>& failure)> ended);
  // Starts the helper with "--force", its output discarded; `ended` is called when it ends.
  // Throws ProcessStartError.
  void startUpdate(std::function<void()> ended);

 signals:
  void firstImportRunningChanged();

 private:
  void setFirstImportRunning(bool running);

  std::filesystem::path helperPath_;
  bool firstImportRunning_ = false;
};

}  // namespace tarnwell
