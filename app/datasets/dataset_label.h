#pragma once

#include <QString>
#include <QWidget>

namespace tarnwell {

// The dataset window's toolbar label: an orange drive symbol and the dataset's name.
class DatasetLabel : public QWidget {
  Q_OBJECT

 public:
  explicit DatasetLabel(const QString& datasetName, QWidget* parent = nullptr);
};

}  // namespace tarnwell
