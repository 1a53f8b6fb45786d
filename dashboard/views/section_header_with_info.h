#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tarnwell {

class InfoPopover;
class SymbolView;

// A panel title followed by an info symbol whose popover shows after one second of hover, or at
// once on a click.
class SectionHeaderWithInfo : public QWidget {
  Q_OBJECT

 public:
  SectionHeaderWithInfo(const QString& title, const QString& tooltip, QWidget* parent = nullptr);
  ~SectionHeaderWithInfo() override;

  [[nodiscard]] bool showPopover() const { return showPopover_; }
  [[nodiscard]] QWidget* infoIcon() const;
  [[nodiscard]] QString tooltip() const { return tooltip_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setShowPopover(bool show);

  QString tooltip_;
  SymbolView* icon_;
  QPointer<InfoPopover> popover_;  // floats over the window, owned here
  bool showPopover_ = false;
  QTimer hoverTask_;  // single shot; the pending delayed show
};

}  // namespace tarnwell
