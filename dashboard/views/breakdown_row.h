#pragma once

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;

namespace tarnwell {

class SymbolView;

// One category of a breakdown panel: chevron column, colour dot, label and share. The whole row is
// the click target; it reports clicks only when it has a disclosure.
class BreakdownRow : public QWidget {
  Q_OBJECT

 public:
  BreakdownRow(const QColor& color, const QString& label, const QString& percentage,
               bool hasDisclosure, bool isExpanded, QWidget* parent = nullptr);

  // Turns the chevron to the new state over 0.2 s.
  void setExpanded(bool expanded);
  [[nodiscard]] bool hasDisclosure() const { return hasDisclosure_; }
  [[nodiscard]] bool isExpanded() const { return isExpanded_; }
  [[nodiscard]] QString label() const;
  [[nodiscard]] QString percentage() const;
  [[nodiscard]] QColor color() const { return color_; }
  // Current chevron angle in degrees: 0 collapsed, 90 (pointing down) expanded.
  [[nodiscard]] qreal chevronRotation() const;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QColor color_;
  bool hasDisclosure_;
  bool isExpanded_;
  SymbolView* chevron_ = nullptr;
  QLabel* label_;
  QLabel* percentage_;
  QVariantAnimation turn_;
};

// A detail entry under an expanded row, indented to start 8 points right of the row's label.
class DetailRow : public QWidget {
  Q_OBJECT

 public:
  DetailRow(const QString& label, const QString& percentage, QWidget* parent = nullptr);

  [[nodiscard]] QString label() const;
  [[nodiscard]] QString percentage() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString fullLabel_;
  QLabel* label_;
  QLabel* percentage_;
};

}  // namespace tarnwell
