#include "ui/palette_follower.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace tarnwell {
namespace {

// Lives as a child of the widget whose colours it keeps; found again by its object name.
class PaletteFollower : public QObject {
 public:
  PaletteFollower(QWidget& widget, const QString& key) : QObject(&widget) {
    setObjectName(QStringLiteral("paletteFollower:") + key);
  }

  void setApply(std::function<void()> apply) {
    apply_ = std::move(apply);
    apply_();
  }
  void apply() const { apply_(); }

 private:
  std::function<void()> apply_;
};

// Qt tells a palette change to top-level windows only (their children get a plain palette
// change, as from any setPalette), so one watch over the application runs every follower once
// per new palette. It lives as long as the application.
class PaletteWatch : public QObject {
 public:
  static PaletteWatch& instance() {
    static QPointer<PaletteWatch> watch;
    if (!watch) watch = new PaletteWatch;
    return *watch;
  }

  void add(PaletteFollower* follower) { followers_ << follower; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange && watched->isWidgetType()) {
      const qint64 key = QGuiApplication::palette().cacheKey();
      if (key != seen_) {
        seen_ = key;
        followers_.removeAll(nullptr);
        for (const auto& follower : QList(followers_)) {
          if (follower) follower->apply();
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  PaletteWatch() : QObject(qApp), seen_(QGuiApplication::palette().cacheKey()) {
    qApp->installEventFilter(this);
  }

  QList<QPointer<PaletteFollower>> followers_;
  qint64 seen_;
};

}  // namespace

void followPalette(QWidget& widget, const QString& key, std::function<void()> apply) {
  auto* follower = widget.findChild<PaletteFollower*>(QStringLiteral("paletteFollower:") + key,
                                                      Qt::FindDirectChildrenOnly);
  if (!follower) {
    follower = new PaletteFollower(widget, key);
    PaletteWatch::instance().add(follower);
  }
  follower->setApply(std::move(apply));
}

void setPaletteTone(QWidget& widget, QPalette::ColorRole role, const Tone& tone) {
  followPalette(widget, QString::number(role), [&widget, role, tone] {
    QPalette palette = widget.palette();
    palette.setColor(role, tone.color());
    widget.setPalette(palette);
  });
}

}  // namespace tarnwell
