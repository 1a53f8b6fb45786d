#include "ui/design_colors.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <cmath>

namespace tarnwell::Design::Colors {

namespace {

constexpr double kMinimumTextContrast = 4.5;

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
         0.0722 * linear(color.blueF());
}

QColor over(const QColor& top, const QColor& bottom) {
  const double alpha = top.alphaF();
  auto mix = [alpha](double a, double b) { return a * alpha + b * (1 - alpha); };
  return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                          static_cast<float>(mix(top.greenF(), bottom.greenF())),
                          static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

bool isDark(const QPalette& palette) {
  return luminance(palette.color(QPalette::WindowText)) >
         luminance(palette.color(QPalette::Window));
}

// The light design was drawn for black text on white fields and a light grey window (the
// default light palette); on those surfaces its shades keep their exact values, though the
// secondary ones stay below 4.5:1.
bool onDesignSurfaces(const QPalette& palette) {
  const QColor designWindow(0xef, 0xef, 0xef);
  return palette.color(QPalette::WindowText) == QColor(Qt::black) &&
         palette.color(QPalette::Base) == QColor(Qt::white) &&
         palette.color(QPalette::Window) == designWindow &&
         palette.color(QPalette::Button) == designWindow;
}

// What text is drawn on: the window, fields and buttons (a style shades a button's face a
// little lighter), and the design's faint boxes on the window and on fields.
QList<QColor> textBackgrounds(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor base = palette.color(QPalette::Base);
  const QColor button = palette.color(QPalette::Button);
  QList<QColor> backgrounds{window, base, button, button.lighter(110)};
  for (const double fill : {0.03, 0.05}) {
    for (const QColor& under : {window, base}) backgrounds << over(shade(fill, palette), under);
  }
  return backgrounds;
}

// Thin strokes of symbols and small text never cover a whole pixel, so their drawn contrast
// stays below their colour's; the margin keeps them at 4.5:1 as drawn.
constexpr double kTextStrokeMargin = 1.1;
// Marks a pixel thin (a "|" between texts, small outlined symbols) lose more to their edges.
constexpr double kMarkStrokeMargin = 2.5;

bool readsEverywhere(const QColor& text, const QList<QColor>& backgrounds, double ratio) {
  for (const QColor& background : backgrounds) {
    if (contrastRatio(over(text, background), background) < ratio) {
      return false;
    }
  }
  return true;
}

// Text at the design's opacity sinks into any surface but the design's own (secondary labels at
// 50 % do on dark schemes and on mid-grey ones alike); there the opacity rises until the label
// reads on every background the design puts it on.
QColor label(double opacity, const QPalette& palette, double margin = kTextStrokeMargin) {
  if (onDesignSurfaces(palette)) return shade(opacity, palette);
  const QList<QColor> backgrounds = textBackgrounds(palette);
  for (double raised = opacity; raised < 1; raised += 0.05) {
    if (QColor color = shade(raised, palette);
        readsEverywhere(color, backgrounds, kMinimumTextContrast * margin)) {
      return color;
    }
  }
  return shade(1, palette);
}

// `from` moved towards the text colour until it stands out at `ratio` on every background; the
// text colour itself where nothing short of it does.
QColor towardsText(const QColor& from, const QPalette& palette, double ratio,
                   const QList<QColor>& backgrounds) {
  const QColor text = palette.color(QPalette::WindowText);
  for (double towards = 0; towards < 1; towards += 0.05) {
    QColor color = text;
    color.setAlphaF(static_cast<float>(towards));
    color = over(color, from);
    if (readsEverywhere(color, backgrounds, ratio)) return color;
  }
  return text;
}

QColor towardsText(const QColor& from, const QPalette& palette, double ratio) {
  return towardsText(from, palette, ratio, textBackgrounds(palette));
}

// The design's warning colours are dark enough for white pages only; on other surfaces they
// move towards the text colour until they read as well as text does. They colour a button's
// text too (a destructive action), whose face a style draws up to half as light again as the
// palette's button colour.
QColor accent(const QColor& design, const QPalette& palette) {
  if (onDesignSurfaces(palette)) return design;
  QList<QColor> backgrounds = textBackgrounds(palette);
  backgrounds << palette.color(QPalette::Button).lighter(145);
  return towardsText(design, palette, kMinimumTextContrast * kTextStrokeMargin, backgrounds);
}

// A focus mark and a control's edge need 3:1 against what they are drawn on.
constexpr double kMinimumMarkContrast = 3;
// A 2-pixel ring keeps its colour except at its rounded corners.
constexpr double kRingMargin = 1.1;
// A style darkens the highlight by a fifth for a focused control's edge and fills part of a
// slider with it: a colour that stands out at 4.5:1 keeps 3:1 after that.
constexpr double kControlHighlightContrast = 4.5;

// On a dark palette the faint shade over the window matches the lighter field colour of the
// unchosen controls; there it is an opaque step above the field instead. On a mid-grey field
// the shade would leave the text short of 4.5:1; there the step is lighter than the field.
QColor selection(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  if (isDark(palette)) return over(shade(0.2, palette), base);
  const QColor design = shade(0.12, palette);
  if (onDesignSurfaces(palette) ||
      contrastRatio(palette.color(QPalette::WindowText), over(design, base)) >=
          kMinimumTextContrast * kTextStrokeMargin) {
    return design;
  }
  return over(QColor(255, 255, 255, 77), base);
}

}  // namespace

QColor shade(double opacity, const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return color;
}

QColor readableShade(double opacity, const QPalette& palette) { return label(opacity, palette); }

QColor readableMarkShade(double opacity, const QPalette& palette) {
  return label(opacity, palette, kMarkStrokeMargin);
}

double contrastRatio(const QColor& first, const QColor& second) {
  const double a = luminance(first);
  const double b = luminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor systemColor(SystemRole role, const QPalette& palette) {
  switch (role) {
    case SystemRole::labelPrimary:
      return label(0.85, palette);
    case SystemRole::labelSecondary:
      return label(0.5, palette);
    case SystemRole::separator:
      return shade(0.1, palette);
    case SystemRole::fillTertiary:
      return shade(0.05, palette);
    case SystemRole::fillQuaternary:
      return shade(0.03, palette);
    case SystemRole::selection:
      return selection(palette);
    case SystemRole::controlBackground:
    case SystemRole::windowBackground:
      // White in a light palette, as the design has it.
      return palette.color(QPalette::Base);
  }
  return palette.color(QPalette::WindowText);
}

QColor systemRed(const QPalette& palette) { return accent(QColor(255, 59, 48), palette); }

QColor systemGreen() { return {52, 199, 89}; }

QColor systemOrange(const QPalette& palette) { return accent(QColor(255, 149, 0), palette); }

Tone roleTone(SystemRole role) {
  return Tone([role](const QPalette& palette) { return systemColor(role, palette); });
}

Tone shadeTone(double opacity) {
  return Tone([opacity](const QPalette& palette) { return shade(opacity, palette); });
}

Tone readableShadeTone(double opacity) {
  return Tone([opacity](const QPalette& palette) { return readableShade(opacity, palette); });
}

Tone readableMarkShadeTone(double opacity) {
  return Tone([opacity](const QPalette& palette) { return readableMarkShade(opacity, palette); });
}

Tone redTone() {
  return Tone([](const QPalette& palette) { return systemRed(palette); });
}

Tone orangeTone() {
  return Tone([](const QPalette& palette) { return systemOrange(palette); });
}

QColor focusColor(const QPalette& palette) {
  return towardsText(palette.color(QPalette::Highlight), palette,
                     kMinimumMarkContrast * kRingMargin);
}

Tone controlWindowTone() {
  return Tone([](const QPalette& palette) {
    return palette.color(onDesignSurfaces(palette) ? QPalette::Window : QPalette::WindowText);
  });
}

Tone controlHighlightTone() {
  return Tone([](const QPalette& palette) {
    const QColor highlight = palette.color(QPalette::Highlight);
    if (onDesignSurfaces(palette)) return highlight;
    return towardsText(highlight, palette, kControlHighlightContrast);
  });
}

Tone fillQuaternary() { return roleTone(SystemRole::fillQuaternary); }

Tone fillTertiary() { return roleTone(SystemRole::fillTertiary); }

Tone labelPrimary() { return roleTone(SystemRole::labelPrimary); }

Tone labelSecondary() { return roleTone(SystemRole::labelSecondary); }

const QColor& chartCached() {
  static const QColor color(0, 136, 255);
  return color;
}

const QColor& chartNonCached() {
  static const QColor color(0, 192, 232);
  return color;
}

QColor contentType(const QString& name) {
  if (name == QLatin1String("Apps") || name == QLatin1String("Applications")) {
    return {0, 136, 255};
  }
  if (name == QLatin1String("OS Updates")) return {52, 199, 89};
  if (name == QLatin1String("iCloud Data")) return {255, 141, 40};
  return {255, 204, 0};
}

QColor trafficDestination(const QString& name) {
  if (name.contains(QLatin1String("Children"))) return {95, 85, 236};
  if (name.contains(QLatin1String("Peers"))) return {86, 189, 228};
  return {214, 214, 216};
}

QColor deviceType(const QString& name) {
  static const QHash<QString, QColor> kFamilies = {
      {QStringLiteral("iPad"), QColor(187, 62, 217)},
      {QStringLiteral("iPhone"), QColor(247, 206, 70)},
      {QStringLiteral("Mac"), QColor(59, 134, 247)},
      {QStringLiteral("Apple Watch"), QColor(90, 197, 179)},
      {QStringLiteral("Apple TV"), QColor(240, 147, 67)},
  };
  return kFamilies.value(name, QColor(222, 222, 222));
}

}  // namespace tarnwell::Design::Colors
