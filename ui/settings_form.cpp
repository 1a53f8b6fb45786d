#include "ui/settings_form.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/palette_follower.h"
#include "ui/rounded_box.h"
#include "ui/styled_label.h"

namespace tarnwell {
namespace {

constexpr int kBodyPoints = 13;
constexpr int kCaptionPoints = 10;
constexpr int kRowInset = 10;
constexpr int kRowHeight = 30;
constexpr qreal kCornerRadius = 6;

}  // namespace

void keepControlVisible(QWidget& control) {
  setPaletteTone(control, QPalette::Window, Design::Colors::controlWindowTone());
  setPaletteTone(control, QPalette::Highlight, Design::Colors::controlHighlightTone());
}

QCheckBox* makeSettingsSwitch() {
  auto* box = new QCheckBox;
  keepControlVisible(*box);
  return box;
}

SettingsSection::SettingsSection(const QString& title, bool withSwitch, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (!title.isEmpty()) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(kRowInset, 0, kRowInset, 0);
    header->setSpacing(6);
    header->addWidget(makeStyledLabel(title, Design::font(kBodyPoints, QFont::DemiBold),
                                      Design::Colors::labelPrimary()));
    header->addStretch(1);
    if (withSwitch) {
      headerSwitch_ = makeSettingsSwitch();
      header->addWidget(headerSwitch_, 0, Qt::AlignVCenter);
    }
    layout->addLayout(header);
  }
  box_ = new RoundedBox(kCornerRadius, Design::Colors::fillTertiary());
  rows_ = new QVBoxLayout(box_);
  rows_->setContentsMargins(0, 2, 0, 2);
  rows_->setSpacing(0);
  layout->addWidget(box_);
}

void SettingsSection::setSwitchOn(bool on) {
  const QSignalBlocker blocker(headerSwitch_);
  headerSwitch_->setChecked(on);
}

QWidget* SettingsSection::addRowWidget(QWidget* row) {
  QWidget* divider = makeDivider(kRowInset);
  rows_->addWidget(divider);
  rows_->addWidget(row);
  rowList_.push_back({row, divider});
  updateDividers();
  return row;
}

void SettingsSection::setContentEnabled(bool enabled) {
  box_->setEnabled(enabled);
  for (QLabel* label : rowLabels_) {
    setLabelColor(label,
                  enabled ? Design::Colors::labelPrimary() : Design::Colors::labelSecondary());
  }
}

void SettingsSection::setRowsVisible(std::initializer_list<QWidget*> rows, bool visible) {
  for (QWidget* row : rows) row->setVisible(visible);
  updateDividers();
}

void SettingsSection::updateDividers() {
  bool above = false;
  for (const Row& entry : rowList_) {
    const bool shown = !entry.row->isHidden();
    entry.divider->setVisible(shown && above);
    above = above || shown;
  }
}

QWidget* SettingsSection::addRow(const QString& label, QWidget* control) {
  auto* row = new QWidget;
  row->setMinimumHeight(kRowHeight);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(kRowInset, 4, kRowInset, 4);
  layout->setSpacing(8);
  QLabel* text = makeRowLabel(label);
  rowLabels_.push_back(text);
  layout->addWidget(text);
  layout->addStretch(1);
  layout->addWidget(control, 0, Qt::AlignVCenter);
  return addRowWidget(row);
}

QWidget* SettingsSection::addWideRow(QWidget* content) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(kRowInset, 6, kRowInset, 6);
  layout->addWidget(content);
  return addRowWidget(row);
}

QLabel* makeRowLabel(const QString& text, const QString& objectName) {
  return makeStyledLabel(text, Design::font(kBodyPoints), Design::Colors::labelPrimary(),
                         objectName);
}

QLabel* makeCaption(const QString& text, const QString& objectName) {
  QLabel* label = makeStyledLabel(text, Design::font(kCaptionPoints),
                                  Design::Colors::labelSecondary(), objectName);
  label->setWordWrap(true);
  return label;
}

QWidget* makeRow(std::initializer_list<QWidget*> widgets, int spacing) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
  return row;
}

QVBoxLayout* makeFormLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(18);
  return layout;
}

}  // namespace tarnwell
