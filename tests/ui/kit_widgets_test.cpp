#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "tests/support/dark_palette.h"
#include "tests/support/pointer.h"
#include "tests/support/screenshot.h"
#include "ui/color_dot.h"
#include "ui/design_colors.h"
#include "ui/floating_tip.h"
#include "ui/focus_ring.h"
#include "ui/progress_spinner.h"
#include "ui/rounded_box.h"
#include "ui/settings_form.h"

namespace tarnwell {
namespace {

using testing::clickAt;
using testing::hoverAt;

// A deadline that only catches a hang.
constexpr int kHangMs = 30000;

QColor pixelAt(QWidget& widget, QPoint point) { return widget.grab().toImage().pixelColor(point); }

// The ring follows focus that came from the keyboard, leaves on a click, and leaves a widget
// that is hidden, so keyboard users see what Space will press and nobody else sees a ring.
TEST(FocusRingTest, FollowsKeyboardFocusOnly) {
  QWidget window;
  window.resize(300, 200);
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QPushButton(QStringLiteral("First"));
  auto* second = new QPushButton(QStringLiteral("Second"));
  layout->addWidget(first);
  layout->addWidget(second);
  FocusRing ring(window);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  first->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(ring.target(), nullptr);

  QTest::keyClick(&window, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), second);
  EXPECT_EQ(ring.target(), second);
  // The ring's colour is drawn on the button's edge.
  const QPoint edge = second->mapTo(&window, QPoint(second->width() / 2, 0));
  EXPECT_EQ(pixelAt(window, edge).rgb(), Design::Colors::focusColor(window.palette()).rgb());
  testing::saveScreenshot(window, QStringLiteral("ui-focus-ring"));

  QTest::keyClick(&window, Qt::Key_Backtab);
  EXPECT_EQ(ring.target(), first);

  clickAt(second);
  ASSERT_EQ(QApplication::focusWidget(), second);
  EXPECT_EQ(ring.target(), nullptr) << "focus from a click shows no ring";

  QTest::keyClick(&window, Qt::Key_Backtab);
  ASSERT_EQ(ring.target(), first);
  first->hide();
  EXPECT_NE(ring.target(), first) << "a hidden widget keeps no ring";
  EXPECT_EQ(ring.target(), QApplication::focusWidget()) << "the ring goes where focus went";
}

// Hairlines separate visible rows only, the header switch can be set without it reporting a
// user's change, and a disabled section greys its row labels.
TEST(SettingsSectionTest, RowsHairlinesSwitchAndDisabledLabels) {
  SettingsSection section(QStringLiteral("Section"), true);
  QWidget* rows[] = {section.addRow(QStringLiteral("One"), new QCheckBox),
                     section.addRow(QStringLiteral("Two"), new QCheckBox),
                     section.addWideRow(new QLabel(QStringLiteral("Three")))};
  const auto hairlineAbove = [&](QWidget* row) {
    QLayout* rowsLayout = row->parentWidget()->layout();
    return !rowsLayout->itemAt(rowsLayout->indexOf(row) - 1)->widget()->isHidden();
  };
  const auto hairlines = [&] {
    return std::vector<bool>{hairlineAbove(rows[0]), hairlineAbove(rows[1]),
                             hairlineAbove(rows[2])};
  };
  EXPECT_EQ(hairlines(), (std::vector<bool>{false, true, true}));
  section.setRowsVisible({rows[1]}, false);
  EXPECT_EQ(hairlines(), (std::vector<bool>{false, false, true}));
  section.setRowsVisible({rows[0]}, false);
  EXPECT_EQ(hairlines(), (std::vector<bool>{false, false, false}))
      << "the first visible row has no line above it";
  section.setRowsVisible({rows[0], rows[1]}, true);
  EXPECT_EQ(hairlines(), (std::vector<bool>{false, true, true}));

  QSignalSpy toggled(section.headerSwitch(), &QCheckBox::toggled);
  section.setSwitchOn(true);
  EXPECT_TRUE(section.headerSwitch()->isChecked());
  EXPECT_EQ(toggled.count(), 0);

  auto* label = rows[0]->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  section.setContentEnabled(false);
  EXPECT_FALSE(rows[0]->isEnabled());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), Design::Colors::labelSecondary());
  EXPECT_TRUE(section.headerSwitch()->isEnabled()) << "the switch turns the section back on";
  section.setContentEnabled(true);
  EXPECT_TRUE(rows[0]->isEnabled());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), Design::Colors::labelPrimary());
}

// An unchecked switch shows its box against the window it sits on in every dark palette: a
// style draws the box's edge a little darker than the window, which sinks into a near-black one.
TEST(SettingsSectionTest, AnOffSwitchShowsOnEveryPalette) {
  // Edges of controls need 3:1 against their background to be seen.
  constexpr double kControlEdgeContrast = 3.0;
  for (const auto& scheme : testing::darkColorSchemes()) {
    const testing::ScopedPalette palette(scheme.palette);
    SettingsSection section(QStringLiteral("Section"), true);
    QWidget* row = section.addRow(QStringLiteral("Row"), makeSettingsSwitch());
    section.resize(320, 120);
    section.show();
    const QImage image = section.grab().toImage();
    const QColor window = scheme.palette.color(QPalette::Window);
    for (QCheckBox* box : {section.headerSwitch(), row->findChild<QCheckBox*>()}) {
      ASSERT_NE(box, nullptr);
      const QRect area(box->mapTo(&section, QPoint(0, 0)), box->size());
      double strongest = 1;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          strongest =
              std::max(strongest, Design::Colors::contrastRatio(image.pixelColor(x, y), window));
        }
      }
      EXPECT_GE(strongest, kControlEdgeContrast) << scheme.name.toStdString();
    }
  }
  // A light palette keeps the style's own box.
  QCheckBox plain;
  std::unique_ptr<QCheckBox> made(makeSettingsSwitch());
  for (QCheckBox* box : {&plain, made.get()}) box->resize(24, 24);
  EXPECT_EQ(made->grab().toImage(), plain.grab().toImage());
}

// A widget that counts the pointer moves it receives.
class Tracked : public QWidget {
 public:
  int moves = 0;

 protected:
  void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

// The tip's bubble is centred on the anchor's point, and the pointer passes through it to the
// widget underneath, so a hover under the tip goes on.
TEST(FloatingTipTest, CentredOnThePointAndTheHoverGoesOnUnderIt) {
  QWidget window;
  window.resize(400, 300);
  auto* anchor = new Tracked;
  anchor->setParent(&window);
  anchor->setMouseTracking(true);
  anchor->setGeometry(50, 60, 300, 200);
  FloatingTip tip({}, QMargins(8, 6, 8, 6), Qt::black, anchor);
  tip.setLines({{QStringLiteral("12:00–13:00"), QFont()}, {QStringLiteral("4 GB"), QFont()}});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  tip.showCentredAt(QPointF(100, 80));
  ASSERT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.texts(), (QStringList{QStringLiteral("12:00–13:00"), QStringLiteral("4 GB")}));
  const QPoint centre = anchor->mapTo(&window, QPoint(100, 80));
  const QPoint tipCentre = tip.geometry().center();
  // The shadow makes the widget a few points larger than its bubble, more so below.
  EXPECT_LE(std::abs(tipCentre.x() - centre.x()), 2);
  EXPECT_LE(std::abs(tipCentre.y() - centre.y()), 3);
  testing::saveScreenshot(window, QStringLiteral("ui-floating-tip"));

  const int before = anchor->moves;
  hoverAt(anchor, QPoint(100, 80));
  hoverAt(anchor, QPoint(104, 82));
  EXPECT_GT(anchor->moves, before) << "the pointer over the tip reaches the anchor";
}

// The dot and the box paint their colour inside their shape and leave the corners to the
// background.
TEST(ShapesTest, DotAndBoxFillTheirShapeOnly) {
  QWidget window;
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, Qt::white);
  window.setPalette(palette);
  window.resize(120, 60);
  auto* dot = new ColorDot(QColor(255, 0, 0), 20, &window);
  dot->move(10, 10);
  auto* box = new RoundedBox(12, QColor(0, 0, 255), &window);
  box->setGeometry(50, 10, 60, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(pixelAt(*dot, QPoint(10, 10)).rgb(), QColor(255, 0, 0).rgb());
  EXPECT_EQ(pixelAt(window, QPoint(10, 10)).rgb(), QColor(Qt::white).rgb());
  dot->setColor(QColor(0, 160, 0));
  EXPECT_EQ(dot->color(), QColor(0, 160, 0));
  EXPECT_EQ(pixelAt(*dot, QPoint(10, 10)).rgb(), QColor(0, 160, 0).rgb());

  EXPECT_EQ(pixelAt(window, QPoint(80, 30)).rgb(), QColor(0, 0, 255).rgb());
  EXPECT_EQ(pixelAt(window, QPoint(50, 10)).rgb(), QColor(Qt::white).rgb())
      << "the corner is rounded off";
  testing::saveScreenshot(window, QStringLiteral("ui-shapes"));
}

// The spinner turns while it is shown: its picture changes without anything else happening.
TEST(ProgressSpinnerTest, TurnsWhileShown) {
  ProgressSpinner spinner(32);
  spinner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&spinner));
  const QImage first = spinner.grab().toImage();
  EXPECT_TRUE(QTest::qWaitFor([&] { return spinner.grab().toImage() != first; }, kHangMs));
}

}  // namespace
}  // namespace tarnwell
