#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

namespace tarnwell {

// Offers the diagnostics archive by mail through the desktop's mail client (`xdg-email`), or,
// where none is set up, copies it to the Desktop and shows it in the file manager.
class MailComposer {
 public:
  static constexpr const char* kSubject = "Halvane — Diagnostic Data";
  static const char* const kBody;

  struct Options {
    std::string recipient;
    std::filesystem::path desktopFolder;
    // Shows a file, selected, in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;

    // The build's recipient, the XDG desktop folder, the file manager over D-Bus.
    [[nodiscard]] static Options installed();
  };

  explicit MailComposer(Options options);

  // Whether `xdg-email` is installed and the desktop has a mailto handler. Starts `xdg-mime`
  // and waits for it: call it away from the GUI thread.
  [[nodiscard]] static bool canCompose();

  // Opens the draft with the archive attached when `mailAvailable`, else falls back to the
  // Desktop copy. Gives the notice to show, or nothing when the draft opened.
  [[nodiscard]] std::optional<QString> composeEmail(const std::filesystem::path& archive,
                                                    bool mailAvailable) const;

 private:
  [[nodiscard]] bool openDraft(const std::filesystem::path& archive) const;
  [[nodiscard]] std::optional<QString> saveToDesktop(const std::filesystem::path& archive) const;

  Options options_;
};

// Shows `file` selected through org.freedesktop.FileManager1, else opens its folder.
void revealInFileManager(const std::filesystem::path& file);

}  // namespace tarnwell
