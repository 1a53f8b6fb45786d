#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace tarnwell {

// Look of a white, rounded, shadowed bubble; lengths in points.
struct BubbleStyle {
  qreal cornerRadius = 4;
  double shadowOpacity = 0.12;
  qreal shadowRadius = 3;
  QPointF shadowOffset{0, 1};
};

// Paints the bubble's soft shadow and white body into `rect`.
void paintBubble(QPainter& painter, const QRectF& rect, const BubbleStyle& style);

// A bubble of text lines that floats over the whole window at its natural size. It takes no
// pointer events, so the hover under it goes on.
class FloatingTip : public QWidget {
  Q_OBJECT

 public:
  struct Line {
    QString text;
    QFont font;
  };

  FloatingTip(BubbleStyle style, QMargins padding, QColor textColor, QWidget* anchor);

  void setLines(const QList<Line>& lines);
  // Shows the tip centred at `centre`, given in the anchor widget's coordinates.
  void showCentredAt(QPointF centre);
  [[nodiscard]] QStringList texts() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] QMargins shadowMargins() const;

  BubbleStyle style_;
  QMargins padding_;
  QColor textColor_;
  QPointer<QWidget> anchor_;
  QList<Line> lines_;
};

}  // namespace tarnwell
