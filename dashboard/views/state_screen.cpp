#include "dashboard/views/state_screen.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/design_colors.h"
#include "ui/design_fonts.h"
#include "ui/progress_spinner.h"
#include "ui/styled_label.h"
#include "ui/system_symbols.h"

namespace tarnwell {

namespace {

using DataState = DashboardViewModel::DataState;

constexpr int kPadding = 40;
constexpr int kMinHeight = 400;
constexpr int kLimitedWidth = 420;
// Unlimited messages still wrap inside the narrowest page, 1024 points less the padding.
constexpr int kPageTextWidth = 1024 - 2 * kPadding;
constexpr int kLargeTitleSymbol = 32;
constexpr int kGapAboveButtons = 4;

const QString kFullDiskAccessMessage = QStringLiteral(
    "Halvane needs Full Disk Access to read the system caching database. Open Privacy Settings, "
    "click \"+\", and add this app.");

QLabel* messageLabel(const StateScreenContent& content) {
  QLabel* label = makeStyledLabel(content.message, Design::subheadlineFont(), content.messageColor,
                                  QStringLiteral("screenMessage"));
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  const int natural = QFontMetrics(label->font()).horizontalAdvance(content.message) + 2;
  const int limit = content.messageMaxWidth > 0 ? content.messageMaxWidth : kPageTextWidth;
  const int width = std::min(natural, limit);
  // A wrapped label in a centred column gets no height for its width: give it its lines' height.
  const QRect lines = QFontMetrics(label->font())
                          .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX),
                                        Qt::TextWordWrap | Qt::AlignHCenter, content.message);
  label->setFixedSize(width, lines.height());
  return label;
}

}  // namespace

DashboardScreen chooseDashboardScreen(DataState state, bool hasError) {
  if (state == DataState::cachingServerNotRunning) return DashboardScreen::notEnabled;
  if (state != DataState::loaded && hasError) return DashboardScreen::importError;
  if (state == DataState::importing) return DashboardScreen::importing;
  if (state == DataState::noData) return DashboardScreen::noData;
  if (hasError) return DashboardScreen::loadError;
  return DashboardScreen::loaded;
}

bool isFullDiskAccessError(const QString& error) {
  return error.contains(QLatin1String("Full Disk Access"), Qt::CaseSensitive);
}

StateScreenContent stateScreenContent(DashboardScreen screen, const QString& error) {
  const Tone secondary = Design::Colors::labelSecondary();
  const StateScreenContent::Button retryImport{QStringLiteral("retryImportButton"),
                                               QStringLiteral("Retry Import")};
  switch (screen) {
    case DashboardScreen::notEnabled:
      return {QStringLiteral("xserve"),
              secondary,
              QStringLiteral("Content Caching Is Not Enabled"),
              false,
              QStringLiteral("Enable Content Caching in System Settings \u25B8 General \u25B8 "
                             "Sharing, then restart this application."),
              secondary,
              0,
              {},
              16};
    case DashboardScreen::importError:
      if (isFullDiskAccessError(error)) {
        return {QStringLiteral("lock.shield"),
                Design::Colors::orangeTone(),
                QStringLiteral("Full Disk Access Required"),
                false,
                kFullDiskAccessMessage,
                secondary,
                kLimitedWidth,
                {{QStringLiteral("openFullDiskAccessButton"),
                  QStringLiteral("Open Full Disk Access Settings\u2026")},
                 retryImport},
                16};
      }
      return {QStringLiteral("exclamationmark.triangle"),
              Design::Colors::orangeTone(),
              QStringLiteral("Unable to import data"),
              false,
              error,
              Design::Colors::redTone(),
              kLimitedWidth,
              {retryImport},
              16};
    case DashboardScreen::importing:
      return {QString(),
              QColor(),
              QStringLiteral("Importing Content Caching Service Telemetry Data"),
              true,
              QStringLiteral("This may take a moment on first run."),
              secondary,
              0,
              {},
              16};
    case DashboardScreen::noData:
      return {QStringLiteral("clock.arrow.trianglehead.2.counterclockwise.rotate.90"),
              secondary,
              QStringLiteral("No data available"),
              false,
              QStringLiteral("Waiting for data import\u2026"),
              secondary,
              0,
              {},
              16};
    case DashboardScreen::loadError:
    case DashboardScreen::loaded:
      break;
  }
  return {QStringLiteral("exclamationmark.triangle"),
          Design::Colors::orangeTone(),
          QStringLiteral("Error loading data"),
          false,
          error,
          secondary,
          0,
          {{QStringLiteral("retryButton"), QStringLiteral("Retry")}},
          12};
}

StateScreen::StateScreen(const StateScreenContent& content, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("stateScreen"));
  setMinimumHeight(kMinHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(content.spacing);
  layout->addStretch(1);
  if (!content.symbol.isEmpty()) {
    auto* icon = new SymbolView(content.symbol, kLargeTitleSymbol, content.symbolColor);
    icon->setObjectName(QStringLiteral("screenIcon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
  }
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  titleRow->addWidget(makeStyledLabel(content.title, Design::headlineFont(),
                                      Design::Colors::labelPrimary(),
                                      QStringLiteral("screenTitle")));
  if (content.spinnerBesideTitle) titleRow->addWidget(new ProgressSpinner(16));
  layout->addLayout(titleRow);
  layout->setAlignment(titleRow, Qt::AlignHCenter);
  layout->addWidget(messageLabel(content), 0, Qt::AlignHCenter);
  if (!content.buttons.isEmpty()) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    for (const auto& spec : content.buttons) {
      auto* button = new QPushButton(spec.text);
      button->setObjectName(spec.objectName);
      const QString name = spec.objectName;
      connect(button, &QPushButton::clicked, this, [this, name] { emit buttonClicked(name); });
      buttons->addWidget(button);
    }
    layout->addSpacing(kGapAboveButtons);
    layout->addLayout(buttons);
    layout->setAlignment(buttons, Qt::AlignHCenter);
  }
  layout->addStretch(1);
}

}  // namespace tarnwell
