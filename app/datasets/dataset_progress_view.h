#pragma once

#include <QString>
#include <QWidget>

namespace tarnwell {

// A dataset window's content while its databases are built: a large spinner over
// "Importing <name>…", centred in whatever room the window gives.
class DatasetProgressView : public QWidget {
  Q_OBJECT

 public:
  explicit DatasetProgressView(const QString& datasetName, QWidget* parent = nullptr);
};

}  // namespace tarnwell
