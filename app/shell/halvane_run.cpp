/*
 * Starts the application. It parses the command line before any window exists and handles --help
 * without a display. It passes the working folder and the arguments to an instance that is already
 * running, and otherwise starts listening, launches TarnwellApp and opens the arguments.
 * Screenshot mode skips the handover and the stop-reason alert and saves a picture once the
 * dashboard loads. Arguments later handed over by other processes reach
 * TarnwellApp::openHandedOver.
 */
#include "app/shell/halvane_run.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cstdio>
#include <filesystem>

#include "app/build_info.h"
#include "app/shell/open_request.h"
#include "app/shell/screenshot_option.h"
#include "app/shell/single_instance.h"
#include "app/shell/stop_alert.h"
#include "app/shell/tarnwell_app.h"

namespace tarnwell {
namespace {

QStringList commandLine(int argc, char** argv) {
  std::error_code unknown;  // a removed working folder leaves relative names unresolved
  // On error the working directory is empty.
  const std::string workingDirectory = std::filesystem::current_path(unknown).native();
  // The parser expects the program name first.
  QStringList arguments{QString::fromLocal8Bit(argv[0])};
  for (int i = 1; i < argc; ++i) {
    arguments << argumentText(QByteArray(argv[i]), QByteArray::fromStdString(workingDirectory));
  }
  return arguments;
}

}  // namespace

int runHalvane(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("Halvane"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kHalvaneVersion));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The content-caching dashboard."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Save a picture of the loaded dashboard to <file> and quit."),
      QStringLiteral("file"));
  parser.addOption(screenshot);
  parser.addPositionalArgument(QStringLiteral("urls"),
                               QStringLiteral("halvane://settings, or .zip datasets to open."),
                               QStringLiteral("[url|file...]"));
  // Parsed before any window system is needed, so --help works without a display.
  if (!parser.parse(commandLine(argc, argv))) {
    // A parse error is printed with the program's name, and the exit code is 1.
    std::fprintf(stderr, "halvane: %s\n", qPrintable(parser.errorText()));
    return 1;
  }
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    // process() needs an application object; a QCoreApplication prints the help without a display.
    QCoreApplication textOnly(argc, argv);
    parser.process(textOnly);  // prints the help and ends the process
  }

  const bool takingScreenshot = parser.isSet(screenshot);
  // The working directory goes first so the receiving instance can resolve relative names.
  const QStringList handOverMessage =
      QStringList{QDir::currentPath()} + parser.positionalArguments();
  SingleInstance instance(SingleInstance::defaultSocketPath());
  // If a running instance takes the arguments, this process ends with 0; screenshot mode always
  // runs its own instance.
  if (!takingScreenshot && instance.handOver(handOverMessage)) return 0;

  QApplication app(argc, argv);
  // Lost a race with another process starting at the same time: that one takes over.
  if (!takingScreenshot && !instance.listen() && instance.handOver(handOverMessage)) return 0;

  if (!takingScreenshot) showStopReasonsInAnAlert();
  TarnwellApp application(MainModelOptions::installed(), LaunchAgentLocations::installed(),
                          QUrl(QString::fromLatin1(kUpdateFeedUrl)));
  QObject::connect(&instance, &SingleInstance::argumentsReceived, &application,
                   &TarnwellApp::openHandedOver);
  // The socket stops listening before the application quits.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);
  application.launch();
  // Arguments are opened only after launch() has run the launch sequence.
  application.delegate().open(parser.positionalArguments(), QDir::current());
  if (takingScreenshot) {
    // The saving waits at most 60 seconds for the dashboard to load.
    saveScreenshotWhenLoaded(application.mainWindow(), application.delegate().viewModel(),
                             parser.value(screenshot), std::chrono::seconds(60));
  }
  return QApplication::exec();
}

}  // namespace tarnwell
