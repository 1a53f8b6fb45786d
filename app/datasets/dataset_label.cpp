#include "app/datasets/dataset_label.h"

#include <QHBoxLayout>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/styled_label.h"
#include "ui/system_symbols.h"

namespace tarnwell {

DatasetLabel::DatasetLabel(const QString& datasetName, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 2, 20, 2);
  layout->setSpacing(6);
  auto* drive =
      new SymbolView(QStringLiteral("externaldrive.fill"), 12, Design::Colors::orangeTone());
  drive->setVerticalOffset(1);
  layout->addWidget(drive, 0, Qt::AlignVCenter);
  QLabel* name = makeStyledLabel(datasetName, Design::font(12), Design::Colors::labelSecondary(),
                                 QStringLiteral("datasetName"));
  name->setTextFormat(Qt::PlainText);  // the archive's file name may hold anything
  layout->addWidget(name, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

}  // namespace tarnwell
