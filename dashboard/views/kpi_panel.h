#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "dashboard/views/dashboard_warnings.h"
#include "ui/rounded_box.h"

class QLabel;

namespace tarnwell {

class SymbolView;

// The badge under a KPI value: the warning text and, when it has an action, a chevron.
class WarningBadge : public QWidget {
  Q_OBJECT

 public:
  explicit WarningBadge(QWidget* parent = nullptr);

  void setWarning(const DashboardWarning& warning);
  [[nodiscard]] QString text() const;
  [[nodiscard]] QColor color() const { return color_; }

 signals:
  void activated();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* text_;
  SymbolView* chevron_;
  QColor color_;
  bool hasAction_ = false;
};

// One headline figure: icon and title over the value, with an optional warning badge that hangs
// under the value without taking room in the card.
class KpiCard : public QWidget {
  Q_OBJECT

 public:
  KpiCard(const QString& icon, const QString& title, QWidget* parent = nullptr);

  void setValue(const QString& value);
  void setWarning(const std::optional<DashboardWarning>& warning);
  [[nodiscard]] QString value() const;
  [[nodiscard]] WarningBadge* badge() const { return badge_; }

 signals:
  void warningActivated(const QUrl& url);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitValue();
  void placeBadge();

  QLabel* value_;
  WarningBadge* badge_;
  std::optional<QUrl> action_;
};

// The five headline figures, in the panel's order from the left.
enum class Kpi { dataServed, bandwidthSaved, cachePressure, cacheEfficiency, peakThroughput };

// The panel of the five cards with a short vertical rule between neighbours.
class KpiPanel : public RoundedBox {
  Q_OBJECT

 public:
  explicit KpiPanel(QWidget* parent = nullptr);

  [[nodiscard]] KpiCard* card(Kpi kpi) const { return cards_[static_cast<int>(kpi)]; }
  [[nodiscard]] const QList<KpiCard*>& cards() const { return cards_; }

 private:
  QList<KpiCard*> cards_;
};

}  // namespace tarnwell
