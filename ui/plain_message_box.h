#pragma once

#include <QMessageBox>

namespace tarnwell {

// Makes every label of `box` plain text that opens no link, so a name, path or answer from
// outside in its texts is shown as written. Call once its texts are set: the informative text's
// label is made by setInformativeText().
void makeMessageBoxPlain(QMessageBox& box);

}  // namespace tarnwell
