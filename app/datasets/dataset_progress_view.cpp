#include "app/datasets/dataset_progress_view.h"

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
  QLabel* importing =
      makeStyledLabel(QStringLiteral("Importing %1…").arg(datasetName), Design::headlineFont(),
                      Design::Colors::labelSecondary(), QStringLiteral("importingLabel"));
  importing->setTextFormat(Qt::PlainText);  // the archive's file name may hold anything
  layout->addWidget(importing, 0, Qt::AlignHCenter);
  layout->addStretch();
}

}  // namespace tarnwell
