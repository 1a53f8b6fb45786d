#include "ui/design_colors.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <algorithm>

namespace tarnwell {
namespace {

namespace Colors = Design::Colors;

TEST(DesignColorsTest, TokensHaveTheirOpacitiesAndChartColours) {
  EXPECT_EQ(Colors::fillQuaternary(), QColor::fromRgbF(0, 0, 0, 0.03F));
  EXPECT_EQ(Colors::fillTertiary(), QColor::fromRgbF(0, 0, 0, 0.05F));
  EXPECT_EQ(Colors::labelPrimary(), QColor::fromRgbF(0, 0, 0, 0.85F));
  EXPECT_EQ(Colors::labelSecondary(), QColor::fromRgbF(0, 0, 0, 0.5F));
  EXPECT_EQ(Colors::chartCached(), QColor(0, 136, 255));
  EXPECT_EQ(Colors::chartNonCached(), QColor(0, 192, 232));
}

QColor over(const QColor& top, const QColor& bottom) {
  const float alpha = top.alphaF();
  return QColor::fromRgbF(top.redF() * alpha + bottom.redF() * (1 - alpha),
                          top.greenF() * alpha + bottom.greenF() * (1 - alpha),
                          top.blueF() * alpha + bottom.blueF() * (1 - alpha));
}

QPalette schemeOf(QColor text, QColor window, QColor base) {
  QPalette palette;
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::Base, base);
  return palette;
}

TEST(DesignColorsTest, ContrastRatioRunsFromOneToTwentyOne) {
  EXPECT_DOUBLE_EQ(Colors::contrastRatio(Qt::black, Qt::white), 21.0);
  EXPECT_DOUBLE_EQ(Colors::contrastRatio(Qt::white, Qt::black), 21.0);
  EXPECT_DOUBLE_EQ(Colors::contrastRatio(QColor(90, 90, 90), QColor(90, 90, 90)), 1.0);
  // Mid grey on white, the usual reference: 4.5 is reached near #767676.
  EXPECT_NEAR(Colors::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

// A light palette keeps the design's exact shades; the same roles in dark schemes take the
// scheme's light text and stay readable on its windows and fields.
TEST(DesignColorsTest, RolesFollowThePaletteAndLabelsReadOnDarkSchemes) {
  using Colors::SystemRole;
  const QPalette light = schemeOf(Qt::black, QColor(239, 239, 239), Qt::white);
  EXPECT_EQ(Colors::systemColor(SystemRole::labelPrimary, light), QColor::fromRgbF(0, 0, 0, 0.85F));
  EXPECT_EQ(Colors::systemColor(SystemRole::labelSecondary, light),
            QColor::fromRgbF(0, 0, 0, 0.5F));
  EXPECT_EQ(Colors::systemColor(SystemRole::separator, light), QColor::fromRgbF(0, 0, 0, 0.1F));
  EXPECT_EQ(Colors::systemColor(SystemRole::windowBackground, light), QColor(Qt::white));
  EXPECT_EQ(Colors::readableMarkShade(0.3, light), QColor::fromRgbF(0, 0, 0, 0.3F));

  const struct {
    const char* name;
    QPalette palette;
  } darkSchemes[] = {
      {"grey-blue", schemeOf(QColor(239, 240, 241), QColor(49, 54, 59), QColor(35, 38, 41))},
      {"mid grey", schemeOf(QColor(230, 230, 230), QColor(83, 83, 83), QColor(66, 66, 66))},
      {"black", schemeOf(Qt::white, Qt::black, Qt::black)},
  };
  for (const auto& scheme : darkSchemes) {
    SCOPED_TRACE(scheme.name);
    const QPalette& palette = scheme.palette;
    for (const SystemRole role : {SystemRole::labelPrimary, SystemRole::labelSecondary}) {
      const QColor label = Colors::systemColor(role, palette);
      for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base}) {
        const QColor behind = palette.color(background);
        EXPECT_GE(Colors::contrastRatio(over(label, behind), behind), 4.5);
      }
    }
    // Thin marks rise further than texts, by a margin where the scheme has room for it, else
    // to the text colour itself.
    const QColor mark = Colors::readableMarkShade(0.3, palette);
    EXPECT_GE(mark.alphaF(), Colors::readableShade(0.3, palette).alphaF());
    for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base}) {
      const QColor behind = palette.color(background);
      const double most = Colors::contrastRatio(palette.color(QPalette::WindowText), behind);
      EXPECT_GE(Colors::contrastRatio(over(mark, behind), behind), std::min(4.5 * 1.5, most));
    }
    EXPECT_GT(Colors::systemColor(SystemRole::labelPrimary, palette).alphaF(),
              Colors::systemColor(SystemRole::labelSecondary, palette).alphaF() - 0.01F)
        << "secondary stays the weaker of the two";
    const QColor separator = Colors::systemColor(SystemRole::separator, palette);
    EXPECT_EQ(separator.rgb(), palette.color(QPalette::WindowText).rgb()) << "light lines";
    EXPECT_EQ(Colors::systemColor(SystemRole::controlBackground, palette),
              palette.color(QPalette::Base));
  }
}

TEST(DesignColorsTest, PalettesMatchDisplayNames) {
  struct Case {
    QColor (*palette)(const QString&);
    const char* name;
    QColor expected;
  };
  const Case cases[] = {
      {Colors::contentType, "Apps", {0, 136, 255}},
      {Colors::contentType, "Applications", {0, 136, 255}},
      {Colors::contentType, "OS Updates", {52, 199, 89}},
      {Colors::contentType, "iCloud Data", {255, 141, 40}},
      {Colors::contentType, "Other", {255, 204, 0}},
      {Colors::contentType, "apps", {255, 204, 0}},
      {Colors::trafficDestination, "Content Caching Children", {95, 85, 236}},
      {Colors::trafficDestination, "Children and Peers", {95, 85, 236}},
      {Colors::trafficDestination, "Content Caching Peers", {86, 189, 228}},
      {Colors::trafficDestination, "End-User Devices", {214, 214, 216}},
      {Colors::deviceType, "iPad", {187, 62, 217}},
      {Colors::deviceType, "iPhone", {247, 206, 70}},
      {Colors::deviceType, "Mac", {59, 134, 247}},
      {Colors::deviceType, "Apple Watch", {90, 197, 179}},
      {Colors::deviceType, "Apple TV", {240, 147, 67}},
      {Colors::deviceType, "Unknown", {222, 222, 222}},
      {Colors::deviceType, "Apple Vision", {222, 222, 222}},
      {Colors::deviceType, "HomePod", {222, 222, 222}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.palette(QString::fromUtf8(c.name)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarnwell
