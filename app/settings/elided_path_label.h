#pragma once

#include <QLabel>
#include <QString>

namespace tarnwell {

// A one-line, selectable path in a monospaced face, cut in the middle when it does not fit;
// the whole path shows as its tooltip.
class ElidedPathLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedPathLabel(const QString& path, QWidget* parent = nullptr);

  [[nodiscard]] QString path() const { return path_; }
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString path_;
};

}  // namespace tarnwell
