#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace tarnwell {

class FloatingTip;

// A 12-point bar of shares laid left to right on a rounded gray track, with a hover tooltip.
class HorizontalStackedBar : public QWidget {
  Q_OBJECT

 public:
  struct Segment {
    QColor color;
    QString label;
    double proportion = 0;
  };

  explicit HorizontalStackedBar(QWidget* parent = nullptr);
  ~HorizontalStackedBar() override;

  void setSegments(const QList<Segment>& segments);
  [[nodiscard]] const QList<Segment>& segments() const { return segments_; }
  [[nodiscard]] std::optional<int> hoveredIndex() const { return hoveredIndex_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  // Segment widths for a bar `width` wide: shares of the proportions' total, 0 when the total is
  // not above 0, never negative.
  [[nodiscard]] static QList<qreal> segmentWidths(const QList<Segment>& segments, qreal width);
  // "label: 42.5%": always one decimal, unlike the rows' formatting.
  [[nodiscard]] static QString tooltipText(const Segment& segment);
  // Centre of the tooltip along the bar for the hovered segment.
  [[nodiscard]] static qreal tooltipCentreX(const QList<Segment>& segments, int index,
                                            qreal width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  [[nodiscard]] std::optional<int> segmentAt(qreal x) const;
  void setHoveredIndex(std::optional<int> index);

  QList<Segment> segments_;
  std::optional<int> hoveredIndex_;
  QPointer<FloatingTip> tip_;
};

}  // namespace tarnwell
