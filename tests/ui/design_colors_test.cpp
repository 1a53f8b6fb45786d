#include "ui/design_colors.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QList>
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

// Off the design's own surfaces the shades come from the surfaces themselves, not from a guess
// whether the scheme is light or dark: dark text on a mid-grey window, light grey fields under
// a white window, light text on navy. Labels and the warning colours read at 4.5:1 on the
// window, the fields and the cards on them; the focus colour stands out at 3:1 there, on the
// design's own light palette too.
TEST(DesignColorsTest, ShadesFollowTheSurfacesOfEveryScheme) {
  using Colors::SystemRole;
  const QPalette light = schemeOf(Qt::black, QColor(239, 239, 239), Qt::white);
  EXPECT_EQ(Colors::systemOrange(light), QColor(255, 149, 0));
  for (const QColor& surface : {light.color(QPalette::Window), light.color(QPalette::Base),
                                over(Colors::shade(0.05, light), light.color(QPalette::Window))}) {
    EXPECT_GE(Colors::contrastRatio(Colors::focusColor(light), surface), 3.0)
        << surface.name().toStdString();
  }

  auto withHighlight = [](QPalette palette, const QColor& highlight, const QColor& button) {
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::Button, button);
    return palette;
  };
  const struct {
    const char* name;
    QPalette palette;
  } schemes[] = {
      {"mid grey window, dark text",
       withHighlight(schemeOf(Qt::black, QColor(0x7f, 0x7f, 0x7f), QColor(0x7f, 0x7f, 0x7f)),
                     QColor(0x30, 0x8c, 0xc6), QColor(0x7f, 0x7f, 0x7f))},
      {"light grey fields", withHighlight(schemeOf(Qt::black, Qt::white, QColor(0xc8, 0xc8, 0xc8)),
                                          QColor(0x09, 0x86, 0xd3), QColor(0xdc, 0xdc, 0xdc))},
      {"navy", withHighlight(schemeOf(QColor(0xb0, 0xb0, 0xb0), QColor(0x01, 0x0b, 0x2c),
                                      QColor(0x01, 0x0b, 0x2c)),
                             QColor(0x30, 0x2f, 0x2e), QColor(0x01, 0x0b, 0x2c))},
      {"near black, grey fields",
       withHighlight(schemeOf(Qt::white, QColor(0x22, 0x20, 0x20), QColor(0x3d, 0x3d, 0x3d)),
                     QColor(0x12, 0x60, 0x8a), QColor(0x42, 0x42, 0x45))},
      {"white fields on a tinted window",
       withHighlight(schemeOf(Qt::black, QColor(0xef, 0xeb, 0xe7), Qt::white),
                     QColor(0x30, 0x8c, 0xc6), QColor(0xef, 0xeb, 0xe7))},
  };
  for (const auto& scheme : schemes) {
    SCOPED_TRACE(scheme.name);
    const QPalette& palette = scheme.palette;
    const QColor text = palette.color(QPalette::WindowText);
    QList<QColor> surfaces;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) {
      const QColor surface = palette.color(role);
      surfaces << surface << over(Colors::shade(0.03, palette), surface)
               << over(Colors::shade(0.05, palette), surface);
    }
    for (const QColor& surface : surfaces) {
      // Where even the text colour falls short of 4.5:1, the shade is the text colour.
      const double most = Colors::contrastRatio(text, surface);
      for (const QColor& label : {Colors::systemColor(SystemRole::labelPrimary, palette),
                                  Colors::systemColor(SystemRole::labelSecondary, palette),
                                  Colors::readableMarkShade(0.3, palette),
                                  Colors::systemOrange(palette), Colors::systemRed(palette)}) {
        EXPECT_GE(Colors::contrastRatio(over(label, surface), surface), std::min(4.5, most))
            << label.name(QColor::HexArgb).toStdString() << " on " << surface.name().toStdString();
      }
      EXPECT_GE(Colors::contrastRatio(Colors::focusColor(palette), surface), std::min(3.0, most))
          << surface.name().toStdString();
    }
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
