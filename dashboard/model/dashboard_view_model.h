#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "dashboard/model/period.h"
#include "dashboard/model/read_worker.h"
#include "dashboard/model/traffic_destination_item.h"
#include "data/queries/logs_repository.h"
#include "data/queries/metrics_repository.h"
#include "data/store/config_store.h"
#include "data/store/connection_pool.h"
#include "data/store/database_manager.h"
#include "data/store/warning_thresholds.h"

namespace tarnwell {

class ImportHelperRuns;
class ServiceStatusMonitor;

// What a main window's model has beyond a dataset window's; made outside the model (see
// makeMainDashboardModel()) and owned by it once attached.
struct MainModelServices {
  DatabaseManager* databases = nullptr;  // the user's; outlives the model
  std::unique_ptr<ServiceStatusMonitor> status;
  std::unique_ptr<ImportHelperRuns> helper;
  bool logsDatabaseExisted = false;  // noted before the databases were opened
};

// The model of one dashboard window. Every member is used on the main thread. Dates are UTC
// QDateTimes; an invalid QDateTime means "none", and a null QString `error` means no error.
class DashboardViewModel : public QObject {
  Q_OBJECT

 public:
  using Period = tarnwell::Period;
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
  Q_PROPERTY(tarnwell::dashboard_period::Period selectedPeriod READ selectedPeriod WRITE
                 setSelectedPeriod NOTIFY selectedPeriodChanged)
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

  // A model over two given pools; `patches` is the process's patch lookup
  // (DatabaseManager::shared().otaLookup() in the application) and must outlive the model. It
  // starts on the next turn of the event loop, as a dataset window's model unless main services
  // were attached by then.
  DashboardViewModel(ConnectionPool& logsPool, ConnectionPool& metricsPool,
                     const OtaLookup& patches, QObject* parent = nullptr);
  DashboardViewModel(const DashboardViewModel&) = delete;
  DashboardViewModel& operator=(const DashboardViewModel&) = delete;
  ~DashboardViewModel() override;

  // Makes this the main window's model: configuration, service status, the import helper and
  // the import-complete observer. Once, right after construction.
  void attachMainServices(MainModelServices services);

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
  [[nodiscard]] bool pressureEnabled() const { return thresholds_.pressureEnabled; }
  void setPressureEnabled(bool value);
  [[nodiscard]] double pressureWarning() const { return thresholds_.pressureWarning; }
  void setPressureWarning(double value);
  [[nodiscard]] double pressureCritical() const { return thresholds_.pressureCritical; }
  void setPressureCritical(double value);
  [[nodiscard]] bool throughputEnabled() const { return thresholds_.throughputEnabled; }
  void setThroughputEnabled(bool value);
  [[nodiscard]] double throughputWarning() const { return thresholds_.throughputWarning; }
  void setThroughputWarning(double value);
  [[nodiscard]] double throughputCritical() const { return thresholds_.throughputCritical; }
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
  [[nodiscard]] bool isDatasetMode() const { return databases_ == nullptr; }

  [[nodiscard]] bool showUpdateButton() const { return !isDatasetMode(); }
  [[nodiscard]] WarningThresholds warningThresholds() const;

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
  [[nodiscard]] bool isFirstImportRunning() const;

  // "Delete and Re-import": beginReimport() as the deletion starts, then resetAndReimport() once
  // the rows are gone, or abandonReimport() when the deletion failed. From either call until the
  // re-import's helper ends the model shows importing, drops what reads begun earlier found and
  // runs no load, so no screen shows figures of rows being deleted or half re-imported.
  void beginReimport();
  void abandonReimport();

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

  void connectDerivedSignals() const;
  void installObservers();
  void startDataset();
  void startMain(bool logsDatabaseExisted);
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
  void finishLoad(ReadOutcome<LoadResult> outcome, quint64 generation);
  void holdForReimport();
  void clearFigures();
  [[nodiscard]] QDateTime readLastImportDate() const;
  [[nodiscard]] ConfigStore config() const;
  void finishFirstImport(const std::optional<QString>& failure);

  template <class T, class Signal>
  void assign(T& field, const T& value, Signal changed);

  Period selectedPeriod_ = Period::week;
  QDateTime currentDate_;
  DataState dataState_ = DataState::noData;
  bool isLoading_ = false;
  bool isUpdating_ = false;
  bool needsReload_ = false;
  QString error_;
  bool isServiceRunning_ = false;
  qint64 totalVolumeRequested_ = 0;
  qint64 totalVolumeCached_ = 0;
  double cacheEfficiency_ = 0;
  int cachePressure_ = 0;
  double peakThroughput_ = 0;
  WarningThresholds thresholds_;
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
  bool reimportHeld_ = false;
  DataState stateBeforeReimport_ = DataState::noData;
  // Counts the times the data were dropped: a read begun under an older count is stale.
  quint64 dataGeneration_ = 0;
  DatabaseManager* databases_ = nullptr;    // none in dataset mode
  ServiceStatusMonitor* status_ = nullptr;  // children of the model; none in dataset mode
  ImportHelperRuns* helper_ = nullptr;
  LogsRepository logsRepo_;
  MetricsRepository metricsRepo_;
  ReadWorker reads_{this};  // last: stops before the repositories it reads through go
};

}  // namespace tarnwell
