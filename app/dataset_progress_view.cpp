#include "app/dataset_progress_view.h"

#include <QVBoxLayout>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/progress_spinner.h"
#include "ui/styled_label.h"

namespace tarnwell {

namespace {
constexpr int kLargeSpinner = 32;
}

DatasetProgressView::DatasetProgressView(const QString& datasetName, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("datasetProgress"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(16);
  layout->addStretch();
  layout->addWidget(new ProgressSpinner(kLargeSpinner), 0, Qt::AlignHCenter);
  layout->addWidget(
      makeStyledLabel(QStringLiteral("Importing %1…").arg(datasetName), Design::headlineFont(),
                      Design::Colors::labelSecondary(), QStringLiteral("importingLabel")),
      0, Qt::AlignHCenter);
  layout->addStretch();
}

}  // namespace tarnwell
