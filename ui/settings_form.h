#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace tarnwell {

// Gives a form control (a switch, a slider) the window and highlight colours that keep its edge,
// its focused edge and a slider's filled part at 3:1 against the form on every palette.
void keepControlVisible(QWidget& control);

// An on/off switch for a settings form, its box visible on every palette.
[[nodiscard]] QCheckBox* makeSettingsSwitch();

// One group of a settings form: an optional header (a title, and a switch at the far right when
// asked for) over a rounded box of rows, each row a label on the left and its control on the
// right, with hairlines between rows.
class SettingsSection : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsSection(const QString& title = QString(), bool withSwitch = false,
                           QWidget* parent = nullptr);

  // The header's switch; null when the section has none.
  [[nodiscard]] QCheckBox* headerSwitch() const { return headerSwitch_; }

  // Shows the header switch's state without reporting it as a user's change.
  void setSwitchOn(bool on);

  // A labelled row; the control sits at the right edge. Returns the row.
  QWidget* addRow(const QString& label, QWidget* control);
  // A row of full width (texts, captions).
  QWidget* addWideRow(QWidget* content);

  // Enables or disables the rows and draws their labels in the primary or secondary colour.
  void setContentEnabled(bool enabled);

  // Shows or hides rows; a hairline separates each visible row from the visible one above.
  void setRowsVisible(std::initializer_list<QWidget*> rows, bool visible);

 private:
  QWidget* addRowWidget(QWidget* row);
  void updateDividers();

  struct Row {
    QWidget* row;
    QWidget* divider;
  };
  QCheckBox* headerSwitch_ = nullptr;
  QWidget* box_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::vector<QLabel*> rowLabels_;
  std::vector<Row> rowList_;
};

// The label of a labelled row.
[[nodiscard]] QLabel* makeRowLabel(const QString& text, const QString& objectName = QString());
// The caption style: small text in the secondary colour, wrapping.
[[nodiscard]] QLabel* makeCaption(const QString& text, const QString& objectName = QString());

// A row of widgets laid out left to right with the given spacing and no margins.
[[nodiscard]] QWidget* makeRow(std::initializer_list<QWidget*> widgets, int spacing);

// A form page: sections stacked with the grouped style's spacing, no scrolling.
[[nodiscard]] QVBoxLayout* makeFormLayout(QWidget* page);

}  // namespace tarnwell
