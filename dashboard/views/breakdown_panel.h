#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tarnwell {

class BreakdownRow;
class HorizontalStackedBar;
class RoundedBox;

// One category row of a panel, already coloured, labelled and formatted.
struct BreakdownPanelRow {
  struct Detail {
    QString name;
    QString percentage;
    bool operator==(const Detail&) const = default;
  };

  QString key;
  QString label;
  QColor color;
  double proportion = 0;  // the row's percentage, the bar's segment share
  QString percentage;     // formatted for the row
  bool hasDisclosure = false;
  bool isExpanded = false;
  QList<Detail> details;  // shown while expanded
};

// A breakdown panel: a title over a rounded box with the stacked bar and the category rows, or
// over an empty-state box when there are no rows.
class BreakdownPanel : public QWidget {
  Q_OBJECT

 public:
  BreakdownPanel(QWidget* title, const QString& emptyText, QWidget* parent = nullptr);

  // Rows with the same keys, labels and figures are updated in place, so expansion animates.
  void setRows(const QList<BreakdownPanelRow>& rows);
  [[nodiscard]] bool isEmptyStateShown() const;

 signals:
  void rowToggled(const QString& key);

 private:
  struct RowWidgets {
    BreakdownRow* row = nullptr;
    QWidget* details = nullptr;
  };

  // Whether `rows` differ from the shown ones in nothing but which are expanded.
  [[nodiscard]] bool sameStructure(const QList<BreakdownPanelRow>& rows) const;
  void rebuild(const QList<BreakdownPanelRow>& rows);
  void applyExpansion(const QList<BreakdownPanelRow>& rows, bool animate);
  [[nodiscard]] QWidget* makeDetails(const BreakdownPanelRow& row);

  QString emptyText_;
  RoundedBox* emptyBox_;
  RoundedBox* contentBox_;
  QVBoxLayout* contentLayout_;
  HorizontalStackedBar* bar_;
  QList<BreakdownPanelRow> rows_;
  QList<RowWidgets> rowWidgets_;
  QList<QWidget*> rowItems_;  // everything under the bar's divider, rebuilt with the rows
};

}  // namespace tarnwell
