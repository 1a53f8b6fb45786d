#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "dashboard/model/dashboard_view_model.h"
#include "ui/tone.h"

namespace tarnwell {

// What the page shows, chosen from the model's state and error on every change.
enum class DashboardScreen { notEnabled, importError, importing, noData, loadError, loaded };

// The first matching rule wins: not running, an error before loading, importing, no data, an
// error after loading, else the dashboard.
[[nodiscard]] DashboardScreen chooseDashboardScreen(DashboardViewModel::DataState state,
                                                    bool hasError);

// The import error that asks for Full Disk Access: the exact, case-sensitive phrase.
[[nodiscard]] bool isFullDiskAccessError(const QString& error);

// The items of one centred state screen, top to bottom.
struct StateScreenContent {
  struct Button {
    QString objectName;
    QString text;
  };

  QString symbol;  // none for the importing screen
  Tone symbolColor;
  QString title;
  bool spinnerBesideTitle = false;
  QString message;
  Tone messageColor;
  int messageMaxWidth = 0;  // 0: no limit
  QList<Button> buttons;
  int spacing = 16;
};

// The content of every screen but the loaded dashboard; `error` is the model's error text.
[[nodiscard]] StateScreenContent stateScreenContent(DashboardScreen screen, const QString& error);

// A column of icon, title, message and buttons centred on the page, at least 400 points high.
class StateScreen : public QWidget {
  Q_OBJECT

 public:
  explicit StateScreen(const StateScreenContent& content, QWidget* parent = nullptr);

 signals:
  // The object name of the button that was clicked.
  void buttonClicked(const QString& objectName);
};

}  // namespace tarnwell
