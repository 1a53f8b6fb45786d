#include "ui/styled_label.h"

#include <gtest/gtest.h>

#include <QTextDocument>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"

namespace tarnwell {
namespace {

// Texts from outside (names in a dataset, a folder's path) show as written in labels and
// tooltips, whatever markup they hold.
TEST(StyledLabelTest, LabelsAndTooltipsShowTextAsWritten) {
  const char* const texts[] = {
      "<b>bold</b> & <i>italic</i>",
      "<a href='https://example.invalid/repair'>Repair</a>",
      "<img src='x.png' width=600 height=300>",
      "<font size=7 color=red>BIG",
      "Tom & Jerry's <3",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const QString written = QString::fromUtf8(text);
    std::unique_ptr<QLabel> label(
        makeStyledLabel(written, Design::font(12), Design::Colors::labelPrimary()));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    setPlainToolTip(*label, written);
    // A tooltip is read as markup when it looks like some: read it so, it shows the text.
    QTextDocument shown;
    if (Qt::mightBeRichText(label->toolTip())) {
      shown.setHtml(label->toolTip());
    } else {
      shown.setPlainText(label->toolTip());
    }
    EXPECT_EQ(shown.toPlainText(), written);
  }
}

}  // namespace
}  // namespace tarnwell
