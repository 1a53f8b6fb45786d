#include "ui/system_symbols.h"

#include <QHash>
#include <QPainter>

// Resources of a static library must be registered explicitly, outside any namespace.
static void registerSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace tarnwell {

namespace {

// Symbolic theme icons are single-coloured, so tinting keeps their shape readable.
const QHash<QString, QString>& themeNames() {
  static const QHash<QString, QString> kNames = {
      {QStringLiteral("xserve"), QStringLiteral("network-server-symbolic")},
      {QStringLiteral("lock.shield"), QStringLiteral("security-high-symbolic")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
      {QStringLiteral("clock.arrow.trianglehead.2.counterclockwise.rotate.90"),
       QStringLiteral("document-open-recent-symbolic")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("go-down-symbolic")},
      {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk-symbolic")},
      {QStringLiteral("gauge.with.dots.needle.33percent"),
       QStringLiteral("utilities-system-monitor-symbolic")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
      {QStringLiteral("arrow.up.arrow.down.circle"),
       QStringLiteral("network-transmit-receive-symbolic")},
      {QStringLiteral("chevron.left"), QStringLiteral("pan-start-symbolic")},
      {QStringLiteral("chevron.right"), QStringLiteral("pan-end-symbolic")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
      {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
      {QStringLiteral("gearshape"), QStringLiteral("preferences-system-symbolic")},
      {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
      {QStringLiteral("eye.slash"), QStringLiteral("view-conceal-symbolic")},
  };
  return kNames;
}

}  // namespace

QIcon systemSymbolIcon(const QString& symbol) {
  static const bool registered = (registerSymbolResources(), true);
  (void)registered;
  QIcon fallback(QStringLiteral(":/symbols/%1.svg").arg(symbol));
  const QString themeName = themeNames().value(symbol);
  if (themeName.isEmpty()) return fallback;
  return QIcon::fromTheme(themeName, fallback);
}

QPixmap systemSymbolPixmap(const QString& symbol, int pixelSize, const QColor& color,
                           qreal devicePixelRatio) {
  const int device = qRound(pixelSize * devicePixelRatio);
  QPixmap glyph = systemSymbolIcon(symbol).pixmap(QSize(device, device));
  QPixmap tinted(device, device);
  tinted.fill(Qt::transparent);
  QPainter painter(&tinted);
  painter.drawPixmap(tinted.rect(), glyph);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), color);
  painter.end();
  tinted.setDevicePixelRatio(devicePixelRatio);
  return tinted;
}

SymbolView::SymbolView(const QString& symbol, int pixelSize, const Tone& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pixelSize_(pixelSize), color_(color) {
  setFixedSize(pixelSize, pixelSize);
}

void SymbolView::setColor(const Tone& color) {
  color_ = color;
  update();
}

void SymbolView::setRotation(qreal degrees) {
  rotation_ = degrees;
  update();
}

void SymbolView::setVerticalOffset(int offset) {
  verticalOffset_ = offset;
  update();
}

QSize SymbolView::sizeHint() const { return {pixelSize_, pixelSize_}; }

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(width() / 2.0, height() / 2.0 + verticalOffset_);
  painter.rotate(rotation_);
  const QPixmap glyph =
      systemSymbolPixmap(symbol_, pixelSize_, color_.color(), devicePixelRatioF());
  painter.drawPixmap(QPointF(-pixelSize_ / 2.0, -pixelSize_ / 2.0), glyph);
}

}  // namespace tarnwell
