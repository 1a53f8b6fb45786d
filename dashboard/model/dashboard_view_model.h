#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "dashboard/model/read_worker.h"
#include "dashboard/model/traffic_destination_item.h"
#include "data/store/config_store.h"
#include "data/store/connection_pool.h"
#include "data/store/database_manager.h"
#include "data/queries/logs_repository.h"
#include "data/queries/metrics_repository.h"

namespace tarnwell {

// Where the main model finds the outside world. The defaults are the installed layout; tests
// and benchmarks point them at fixtures.
struct MainModelOptions {
  std::filesystem::path dataFolder;                 // where "logs.db" is looked for
  std::function<DatabaseManager&()> openDatabases;  // opens (or returns) the databases
  std::filesystem::path helperPath;                 // the drovan executable
  std::chrono::milliseconds statusInterval{30000};  // period of the service probe loop
  std::chrono::milliseconds probeTimeout{10000};    // a probe without answer by then is ended

  // DatabaseManager::applicationSupportURL(), DatabaseManager::shared(), drovan beside the
  // running executable, 30 seconds, 10 seconds.
  [[nodiscard]] static MainModelOptions installed();
};

// The model of one dashboard window. Every member is used on the main thread. Dates are UTC
// QDateTimes; an invalid QDateTime means "none", and a null QString `error` means no error.
class DashboardViewModel : public QObject {
  Q_OBJECT

 public:
  enum class Period { day, week, month };
  Q_ENUM(Period)
  enum class DataState { noData, importing, loaded, cachingServerNotRunning };
  Q_ENUM(DataState)

  using TrafficSeries = QList<MetricsRepository::TrafficDataPoint>;
  using ContentRows = QList<LogsRepository::ContentBreakdown>;
  using DestinationRows = QList<TrafficDestinationItem>;
  using DeviceRows = QList<LogsRepository::DeviceBreakdown>;
  using ExpandedSet = QSet<QString>;
  using ContentDetailMap = QMap<QString, QList<LogsRepository::ContentDetail>>;
  using DeviceDetailMap = QMap<QString, QList<LogsRepository::DeviceModelDetail>>;

  // Stored fields: a comparable field announces only a real change; the lists and maps announce
  // every assignment.
  Q_PROPERTY(Period selectedPeriod READ selectedPeriod WRITE setSelectedPeriod NOTIFY
                 selectedPeriodChanged)
  Q_PROPERTY(QDateTime currentDate READ currentDate WRITE setCurrentDate NOTIFY currentDateChanged)
  Q_PROPERTY(DataState dataState READ dataState WRITE setDataState NOTIFY dataStateChanged)
  Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(bool isUpdating READ isUpdating WRITE setIsUpdating NOTIFY isUpdatingChanged)
  Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
  Q_PROPERTY(bool isServiceRunning READ isServiceRunning WRITE setIsServiceRunning NOTIFY
                 isServiceRunningChanged)
  Q_PROPERTY(qint64 totalVolumeRequested READ totalVolumeRequested WRITE setTotalVolumeRequested
                 NOTIFY totalVolumeRequestedChanged)
  Q_PROPERTY(qint64 totalVolumeCached READ totalVolumeCached WRITE setTotalVolumeCached NOTIFY
                 totalVolumeCachedChanged)
  Q_PROPERTY(double cacheEfficiency READ cacheEfficiency WRITE setCacheEfficiency NOTIFY
                 cacheEfficiencyChanged)
  Q_PROPERTY(
      int cachePressure READ cachePressure WRITE setCachePressure NOTIFY cachePressureChanged)
  Q_PROPERTY(double peakThroughput READ peakThroughput WRITE setPeakThroughput NOTIFY
                 peakThroughputChanged)
  Q_PROPERTY(bool pressureEnabled READ pressureEnabled WRITE setPressureEnabled NOTIFY
                 pressureEnabledChanged)
  Q_PROPERTY(double pressureWarning READ pressureWarning WRITE setPressureWarning NOTIFY
                 pressureWarningChanged)
  Q_PROPERTY(double pressureCritical READ pressureCritical WRITE setPressureCritical NOTIFY
                 pressureCriticalChanged)
  Q_PROPERTY(bool throughputEnabled READ throughputEnabled WRITE setThroughputEnabled NOTIFY
                 throughputEnabledChanged)
  Q_PROPERTY(double throughputWarning READ throughputWarning WRITE setThroughputWarning NOTIFY
                 throughputWarningChanged)
  Q_PROPERTY(double throughputCritical READ throughputCritical WRITE setThroughputCritical NOTIFY
                 throughputCriticalChanged)
  Q_PROPERTY(
      TrafficSeries trafficData READ trafficData WRITE setTrafficData NOTIFY trafficDataChanged)
  Q_PROPERTY(ContentRows contentBreakdown READ contentBreakdown WRITE setContentBreakdown NOTIFY
                 contentBreakdownChanged)
  Q_PROPERTY(DestinationRows trafficDestination READ trafficDestination WRITE setTrafficDestination
                 NOTIFY trafficDestinationChanged)
  Q_PROPERTY(DeviceRows deviceBreakdown READ deviceBreakdown WRITE setDeviceBreakdown NOTIFY
                 deviceBreakdownChanged)
  Q_PROPERTY(ExpandedSet expandedContentTypes READ expandedContentTypes WRITE
                 setExpandedContentTypes NOTIFY expandedContentTypesChanged)
  Q_PROPERTY(ContentDetailMap contentDetails READ contentDetails WRITE setContentDetails NOTIFY
                 contentDetailsChanged)
  Q_PROPERTY(ExpandedSet expandedDeviceTypes READ expandedDeviceTypes WRITE setExpandedDeviceTypes
                 NOTIFY expandedDeviceTypesChanged)
  Q_PROPERTY(DeviceDetailMap deviceDetails READ deviceDetails WRITE setDeviceDetails NOTIFY
                 deviceDetailsChanged)
  Q_PROPERTY(QDateTime dataRangeStart READ dataRangeStart WRITE setDataRangeStart NOTIFY
                 dataRangeStartChanged)
  Q_PROPERTY(
      QDateTime dataRangeEnd READ dataRangeEnd WRITE setDataRangeEnd NOTIFY dataRangeEndChanged)
  Q_PROPERTY(QDateTime lastImportDate READ lastImportDate WRITE setLastImportDate NOTIFY
                 lastImportDateChanged)
  Q_PROPERTY(bool isDatasetMode READ isDatasetMode CONSTANT)

  // Derived values, announced when the fields they read change.
  Q_PROPERTY(bool showUpdateButton READ showUpdateButton CONSTANT)
  Q_PROPERTY(QDateTime periodStartDate READ periodStartDate NOTIFY periodChanged)
  Q_PROPERTY(QDateTime periodEndDate READ periodEndDate NOTIFY periodChanged)
  Q_PROPERTY(QString periodTitle READ periodTitle NOTIFY periodChanged)
  Q_PROPERTY(QString trafficChartTitle READ trafficChartTitle NOTIFY periodChanged)
  Q_PROPERTY(bool canNavigatePrevious READ canNavigatePrevious NOTIFY navigationChanged)
  Q_PROPERTY(bool canNavigateNext READ canNavigateNext NOTIFY navigationChanged)
  Q_PROPERTY(QString footerMetadataText READ footerMetadataText NOTIFY footerMetadataTextChanged)

  // The main window's model over the user's own databases.
  explicit DashboardViewModel(QObject* parent = nullptr);
  explicit DashboardViewModel(const MainModelOptions& options, QObject* parent = nullptr);
  // A dataset window's model over two given pools; `patches` is the process's patch lookup
  // (DatabaseManager::shared().otaLookup() in the application) and must outlive the model.
  DashboardViewModel(ConnectionPool& logsPool, ConnectionPool& metricsPool,
                     const OtaLookup& patches, QObject* parent = nullptr);
  DashboardViewModel(const DashboardViewModel&) = delete;
  DashboardViewModel& operator=(const DashboardViewModel&) = delete;
  ~DashboardViewModel() override;

  // "Day", "Week", "Month"; making a period accepts exactly these texts.
  [[nodiscard]] static QString rawValue(Period period);
  [[nodiscard]] static std::optional<Period> periodFromRawValue(const QString& text);
  [[nodiscard]] static QList<Period> allPeriods();

  [[nodiscard]] Period selectedPeriod() const { return selectedPeriod_; }
  void setSelectedPeriod(Period period);
  [[nodiscard]] QDateTime currentDate() const { return currentDate_; }
  void setCurrentDate(const QDateTime& date);
  [[nodiscard]] DataState dataState() const { return dataState_; }
  void setDataState(DataState state);
  [[nodiscard]] bool isLoading() const { return isLoading_; }
  void setIsLoading(bool value);
  [[nodiscard]] bool isUpdating() const { return isUpdating_; }
  void setIsUpdating(bool value);
  [[nodiscard]] QString error() const { return error_; }
  void setError(const QString& text);
  [[nodiscard]] bool isServiceRunning() const { return isServiceRunning_; }
  void setIsServiceRunning(bool value);
  [[nodiscard]] qint64 totalVolumeRequested() const { return totalVolumeRequested_; }
  void setTotalVolumeRequested(qint64 value);
  [[nodiscard]] qint64 totalVolumeCached() const { return totalVolumeCached_; }
  void setTotalVolumeCached(qint64 value);
  [[nodiscard]] double cacheEfficiency() const { return cacheEfficiency_; }
  void setCacheEfficiency(double value);
  [[nodiscard]] int cachePressure() const { return cachePressure_; }
  void setCachePressure(int value);
  [[nodiscard]] double peakThroughput() const { return peakThroughput_; }
  void setPeakThroughput(double value);
  [[nodiscard]] bool pressureEnabled() const { return pressureEnabled_; }
  void setPressureEnabled(bool value);
  [[nodiscard]] double pressureWarning() const { return pressureWarning_; }
  void setPressureWarning(double value);
  [[nodiscard]] double pressureCritical() const { return pressureCritical_; }
  void setPressureCritical(double value);
  [[nodiscard]] bool throughputEnabled() const { return throughputEnabled_; }
  void setThroughputEnabled(bool value);
  [[nodiscard]] double throughputWarning() const { return throughputWarning_; }
  void setThroughputWarning(double value);
  [[nodiscard]] double throughputCritical() const { return throughputCritical_; }
  void setThroughputCritical(double value);
  [[nodiscard]] TrafficSeries trafficData() const { return trafficData_; }
  void setTrafficData(const TrafficSeries& value);
  [[nodiscard]] ContentRows contentBreakdown() const { return contentBreakdown_; }
  void setContentBreakdown(const ContentRows& value);
  [[nodiscard]] DestinationRows trafficDestination() const { return trafficDestination_; }
  void setTrafficDestination(const DestinationRows& value);
  [[nodiscard]] DeviceRows deviceBreakdown() const { return deviceBreakdown_; }
  void setDeviceBreakdown(const DeviceRows& value);
  [[nodiscard]] ExpandedSet expandedContentTypes() const { return expandedContentTypes_; }
  void setExpandedContentTypes(const ExpandedSet& value);
  [[nodiscard]] ContentDetailMap contentDetails() const { return contentDetails_; }
  void setContentDetails(const ContentDetailMap& value);
  [[nodiscard]] ExpandedSet expandedDeviceTypes() const { return expandedDeviceTypes_; }
  void setExpandedDeviceTypes(const ExpandedSet& value);
  [[nodiscard]] DeviceDetailMap deviceDetails() const { return deviceDetails_; }
  void setDeviceDetails(const DeviceDetailMap& value);
  [[nodiscard]] QDateTime dataRangeStart() const { return dataRangeStart_; }
  void setDataRangeStart(const QDateTime& value);
  [[nodiscard]] QDateTime dataRangeEnd() const { return dataRangeEnd_; }
  void setDataRangeEnd(const QDateTime& value);
  [[nodiscard]] QDateTime lastImportDate() const { return lastImportDate_; }
  void setLastImportDate(const QDateTime& value);
  [[nodiscard]] bool isDatasetMode() const { return isDatasetMode_; }

  [[nodiscard]] bool showUpdateButton() const { return !isDatasetMode_; }

  // The viewed period, in the ISO 8601 calendar in UTC: [periodStartDate, periodEndDate).
  [[nodiscard]] QDateTime periodStartDate() const;
  [[nodiscard]] QDateTime periodEndDate() const;
  [[nodiscard]] QString periodTitle() const;
  [[nodiscard]] QString trafficChartTitle() const;
  [[nodiscard]] bool canNavigatePrevious() const;
  [[nodiscard]] bool canNavigateNext() const;

  // True when the category has a non-empty detail list.
  [[nodiscard]] bool hasContentDetailData(const QString& contentCategory) const;
  [[nodiscard]] bool hasDeviceDetailData(const QString& deviceCategory) const;
  [[nodiscard]] QString footerMetadataText() const;

  // A helper started by triggerFirstImport() has not ended yet.
  [[nodiscard]] bool isFirstImportRunning() const { return firstImportRunning_; }

  [[nodiscard]] static QString formatBytes(qint64 bytes);
  [[nodiscard]] static QString formatPercentage(double percent);
  [[nodiscard]] static QString formatEfficiency(double percent);
  [[nodiscard]] static QString formatCachePressure(int percent);
  [[nodiscard]] static QString formatThroughput(double gbps);

 public slots:
  void checkServiceStatus();
  void resetAndReimport();
  void updateData();
  void reloadThresholds();
  void refresh();
  void triggerFirstImport();
  void loadData();
  void navigatePrevious();
  void navigateNext();
  void toggleContentExpansion(const QString& assetType);
  void toggleDeviceTypeExpansion(const QString& clientType);
  // The shell connects this to the application becoming active: refreshes a loaded model.
  void applicationDidBecomeActive();

 signals:
  void selectedPeriodChanged();
  void currentDateChanged();
  void dataStateChanged();
  void isLoadingChanged();
  void isUpdatingChanged();
  void errorChanged();
  void firstImportRunningChanged();
  void isServiceRunningChanged();
  void totalVolumeRequestedChanged();
  void totalVolumeCachedChanged();
  void cacheEfficiencyChanged();
  void cachePressureChanged();
  void peakThroughputChanged();
  void pressureEnabledChanged();
  void pressureWarningChanged();
  void pressureCriticalChanged();
  void throughputEnabledChanged();
  void throughputWarningChanged();
  void throughputCriticalChanged();
  void trafficDataChanged();
  void contentBreakdownChanged();
  void trafficDestinationChanged();
  void deviceBreakdownChanged();
  void expandedContentTypesChanged();
  void contentDetailsChanged();
  void expandedDeviceTypesChanged();
  void deviceDetailsChanged();
  void dataRangeStartChanged();
  void dataRangeEndChanged();
  void lastImportDateChanged();
  void periodChanged();
  void navigationChanged();
  void footerMetadataTextChanged();

 private:
  struct LoadResult;
  struct OpenedDatabases {
    bool logsDatabaseExisted = false;
    DatabaseManager* manager = nullptr;
  };

  // Notes whether logs.db exists, then opens the databases: in that order.
  static OpenedDatabases openDatabases(const MainModelOptions& options);
  DashboardViewModel(const MainModelOptions& options, OpenedDatabases opened, QObject* parent);

  void connectDerivedSignals() const;
  void installObservers();
  void startUp(bool logsDatabaseExisted);
  // Reads the data range off the GUI thread; back on it, stores the range and, for a model not
  // yet showing data, moves currentDate to the newest data without starting a load. `then` gets
  // whether the read succeeded.
  void readDateRange(std::function<void(bool)> then);
  // readDateRange(), then one load when the range was read, then `then`.
  void loadDateRange(std::function<void()> then);
  // Runs on the read worker: touches only the repositories and the configuration reader.
  [[nodiscard]] LoadResult readFigures(const QDateTime& start, const QDateTime& end,
                                       Period period) const;
  void publish(const LoadResult& result);
  void finishLoad(ReadOutcome<LoadResult> outcome);
  [[nodiscard]] QDateTime readLastImportDate() const;
  [[nodiscard]] ConfigStore config() const;
  void finishFirstImport(int status, const std::string& standardOutput,
                         const std::string& standardError);
  [[nodiscard]] bool helperExists() const;
  void setFirstImportRunning(bool running);
  // Asks the service tool without waiting on this thread; `done` gets the answer here later.
  void isCachingServerActive(std::function<void(bool)> done);

  template <class T, class Signal>
  void assign(T& field, const T& value, Signal changed);

  Period selectedPeriod_ = Period::week;
  QDateTime currentDate_;
  DataState dataState_ = DataState::noData;
  bool isLoading_ = false;
  bool isUpdating_ = false;
  bool needsReload_ = false;
  bool firstImportRunning_ = false;  // a helper started by triggerFirstImport() has not ended
  QString error_;
  bool isServiceRunning_ = false;
  QTimer* serviceStatusTimer_ = nullptr;
  bool probeRunning_ = false;  // a checkServiceStatus() probe has not ended
  std::chrono::milliseconds probeTimeout_{10000};
  qint64 totalVolumeRequested_ = 0;
  qint64 totalVolumeCached_ = 0;
  double cacheEfficiency_ = 0;
  int cachePressure_ = 0;
  double peakThroughput_ = 0;
  bool pressureEnabled_ = true;
  double pressureWarning_ = 60;
  double pressureCritical_ = 100;
  bool throughputEnabled_ = true;
  double throughputWarning_ = 0.6;
  double throughputCritical_ = 0.9;
  TrafficSeries trafficData_;
  ContentRows contentBreakdown_;
  DestinationRows trafficDestination_;
  DeviceRows deviceBreakdown_;
  ExpandedSet expandedContentTypes_;
  ContentDetailMap contentDetails_;
  ExpandedSet expandedDeviceTypes_;
  DeviceDetailMap deviceDetails_;
  QDateTime dataRangeStart_;
  QDateTime dataRangeEnd_;
  QDateTime lastImportDate_;
  const bool isDatasetMode_;
  DatabaseManager* databases_ = nullptr;  // none in dataset mode
  std::filesystem::path helperPath_;
  LogsRepository logsRepo_;
  MetricsRepository metricsRepo_;
  ReadWorker reads_{this};  // last: stops before the repositories it reads through go
};

}  // namespace tarnwell
