#include "ui/design_colors.h"

#include <QHash>

namespace tarnwell::Design::Colors {

QColor blackAt(double opacity) {
  QColor color(0, 0, 0);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QColor systemRed() { return {255, 59, 48}; }

QColor systemGreen() { return {52, 199, 89}; }

QColor systemOrange() { return {255, 149, 0}; }

const QColor& fillQuaternary() {
  static const QColor color = blackAt(0.03);
  return color;
}

const QColor& fillTertiary() {
  static const QColor color = blackAt(0.05);
  return color;
}

const QColor& labelPrimary() {
  static const QColor color = blackAt(0.85);
  return color;
}

const QColor& labelSecondary() {
  static const QColor color = blackAt(0.5);
  return color;
}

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
