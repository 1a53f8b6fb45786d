#include "ui/keyboard_navigation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QToolBar>

namespace tarnwell {
namespace {

void appendInLayoutOrder(const QLayout& layout, QList<QWidget*>& ordered) {
  for (int i = 0; i < layout.count(); ++i) {
    QLayoutItem* item = layout.itemAt(i);
    if (QWidget* widget = item->widget()) {
      ordered << widget;
    } else if (const QLayout* inner = item->layout()) {
      appendInLayoutOrder(*inner, ordered);
    }
  }
}

// The children of `parent` as the eye meets them.
QList<QWidget*> readingOrder(QWidget& parent) {
  QList<QWidget*> ordered;
  if (auto* main = qobject_cast<QMainWindow*>(&parent)) {
    // The menu bar is reached by Alt, as everywhere.
    for (QToolBar* bar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) ordered << bar;
    if (main->centralWidget()) ordered << main->centralWidget();
    return ordered;
  }
  if (auto* scroll = qobject_cast<QScrollArea*>(&parent)) {
    if (scroll->widget()) ordered << scroll->widget();
    return ordered;
  }
  if (const QLayout* layout = parent.layout()) appendInLayoutOrder(*layout, ordered);
  for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!ordered.contains(child)) ordered << child;
  }
  return ordered;
}

// Qt takes Tab from the unchecked buttons of an exclusive group, leaving them to the arrow
// keys; a segmented control's segments are each a stop here, as they are each a control.
bool isStop(const QWidget& widget) {
  const auto* button = qobject_cast<const QAbstractButton*>(&widget);
  const Qt::FocusPolicy reachedBy = button && button->group() ? Qt::ClickFocus : Qt::TabFocus;
  return widget.isEnabled() && (widget.focusPolicy() & reachedBy) && !widget.focusProxy();
}

void collectStops(QWidget& parent, const QWidget& window, QList<QWidget*>& stops) {
  for (QWidget* child : readingOrder(parent)) {
    if (child->isWindow() || !child->isVisibleTo(&window)) continue;
    if (isStop(*child)) stops << child;
    collectStops(*child, window, stops);
  }
}

bool isEnterKey(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

bool isActivationKey(const QKeyEvent& key) {
  return isEnterKey(key) || (key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier);
}

KeyboardNavigation::KeyboardNavigation(QWidget& window) : QObject(&window), window_(window) {
  // Tab is taken by the focused widget, so the keys are watched before any widget sees them.
  qApp->installEventFilter(this);
}

QList<QWidget*> KeyboardNavigation::stops() const {
  QList<QWidget*> stops;
  collectStops(window_, window_, stops);
  return stops;
}

bool KeyboardNavigation::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* focused = QApplication::focusWidget();
  if (!widget || widget->window() != &window_ || (focused && widget != focused)) {
    return QObject::eventFilter(watched, event);
  }
  const auto& key = *static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if (key.key() == Qt::Key_Backtab ||
      (key.key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
    move(false);
    return true;
  }
  if (key.key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
    move(true);
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && isEnterKey(key)) {
    button->animateClick();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void KeyboardNavigation::move(bool forward) {
  const QList<QWidget*> all = stops();
  if (all.isEmpty()) return;
  qsizetype at = -1;
  for (QWidget* w = QApplication::focusWidget(); w && at < 0 && w != &window_;
       w = w->parentWidget()) {
    at = all.indexOf(w);
  }
  const qsizetype count = all.size();
  const qsizetype next =
      at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
  QWidget* target = all[next];
  target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  for (QWidget* parent = target->parentWidget(); parent; parent = parent->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(parent)) scroll->ensureWidgetVisible(target);
  }
}

}  // namespace tarnwell
