/*
 * Holds the dashboard's figures for one selected period (day, week or month) around a current
 * date, read from a logs repository and a metrics repository. Reads go through reads_, whose
 * completions hand back a ReadOutcome; results reach the view through setters, where scalars emit
 * only when the value changes and lists always emit. The dataGeneration_ counter is bumped when
 * data are dropped for a re-import, and completions of reads started earlier are discarded. The
 * constructor queues the dataset start, and attachMainServices wires the status monitor and import
 * helper before queuing startMain, which reads the date range and then either loads or starts a
 * first import. Refreshes come from the import-complete bus signal, the helper's callbacks and
 * threshold notifications.
 */
#include "dashboard/model/dashboard_view_model.h"

#include <QDBusConnection>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <cstdlib>
#include <future>
#include <vector>

#include "dashboard/model/import_helper_runs.h"
#include "dashboard/model/medium_time_format.h"
#include "dashboard/model/period_calendar.h"
#include "dashboard/model/service_status_monitor.h"
#include "dashboard/model/warning_thresholds_notifier.h"
#include "data/store/time_text.h"
#include "data/store/warning_thresholds.h"
#include "platform/dbus_names.h"
#include "platform/log.h"
#include "platform/process_runner.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Dashboard";
constexpr const char* kOsUpdates = "OS Updates";

// An empty optional becomes an invalid QDateTime, which the model treats as "no date"; otherwise
// the value is in UTC, with any part below a millisecond truncated.
QDateTime toDateTime(const std::optional<Instant>& instant) {
  if (!instant) return {};
  const auto msecs =
      std::chrono::duration_cast<std::chrono::milliseconds>(instant->time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

Instant toInstant(const QDateTime& date) {
  return Instant(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

// With both present, the smaller is returned; with one, that one; with neither, nullopt.
std::optional<Instant> earlier(const std::optional<Instant>& a, const std::optional<Instant>& b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// Same rules as earlier(), picking the larger of two present values.
std::optional<Instant> later(const std::optional<Instant>& a, const std::optional<Instant>& b) {
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

// Gives one row per destination with positive bytes, as a percentage of bytesTotal, or 0 when the
// total is not positive. Example: total 1000, children 250, peers 0, clients 750 gives End-User
// Devices at 75 then Children at 25, and Peers is left out.
DashboardViewModel::DestinationRows destinationRows(const MetricsRepository::VolumeStats& volume) {
  const struct {
    const char* key;
    const char* displayName;
    int64_t bytes;
  } rows[] = {
      {"Children", "Content Caching Children", volume.bytesToChildren},
      {"Peers", "Content Caching Peers", volume.bytesToPeers},
      {"EndUserDevices", "End-User Devices", volume.bytesToClients},
  };
  DashboardViewModel::DestinationRows result;
  for (const auto& row : rows) {
    if (row.bytes <= 0) continue;
    const double percentage =
        volume.bytesTotal > 0
            ? static_cast<double>(row.bytes) / static_cast<double>(volume.bytesTotal) * 100
            : 0;
    result.append({QString::fromLatin1(row.key), QString::fromLatin1(row.displayName), row.bytes,
                   percentage});
  }
  // Descending by percentage; the stable sort keeps table order (Children, Peers, End-User
  // Devices) for ties.
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.percentage > b.percentage; });
  return result;
}

template <class T>
QList<T> toList(const std::vector<T>& rows) {
  return QList<T>(rows.begin(), rows.end());
}

template <class T>
bool sameValue(const T& a, const T& b) {
  return a == b;
}

// Qt counts a null and an empty text as equal; "no error" and "empty error" are not.
bool sameValue(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

void logHelperNotFound() { Log::error(kCategory, "drovan helper not found in app bundle"); }

}  // namespace

// Everything one load reads, published together by publish(); a default-constructed one is what
// clearFigures() publishes.
struct DashboardViewModel::LoadResult {
  QDateTime lastImportDate;
  MetricsRepository::CacheEfficiency efficiency;
  MetricsRepository::VolumeStats volume;
  MetricsRepository::PeakThroughput peak;
  TrafficSeries traffic;
  ContentRows content;
  DestinationRows destinations;
  DeviceRows devices;
  ContentDetailMap contentDetails;
  DeviceDetailMap deviceDetails;
};

// currentDate_ starts at the current UTC time. Derived signals are connected before anything can
// emit. The dataset check is queued, so it runs from the event loop after the caller has finished
// setting the model up.
DashboardViewModel::DashboardViewModel(ConnectionPool& logsPool, ConnectionPool& metricsPool,
                                       const OtaLookup& patches, QObject* parent)
    : QObject(parent),
      currentDate_(QDateTime::currentDateTimeUtc()),
      logsRepo_(logsPool, patches),
      metricsRepo_(metricsPool) {
  connectDerivedSignals();
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (isDatasetMode()) startDataset();
      },
      Qt::QueuedConnection);
}

DashboardViewModel::~DashboardViewModel() = default;

// databases_ is set first because reloadThresholds() reads it through config(). The status monitor
// and helper are released into Qt parent ownership, so they are deleted with the model. Observers
// and thresholds are in place before the monitor starts, and startMain is queued rather than
// called directly.
void DashboardViewModel::attachMainServices(MainModelServices services) {
  databases_ = services.databases;
  status_ = services.status.release();
  status_->setParent(this);
  helper_ = services.helper.release();
  helper_->setParent(this);
  connect(status_, &ServiceStatusMonitor::probed, this, &DashboardViewModel::setIsServiceRunning);
  connect(helper_, &ImportHelperRuns::firstImportRunningChanged, this,
          &DashboardViewModel::firstImportRunningChanged);
  installObservers();
  reloadThresholds();
  status_->start();
  // Copied out because services is a by-value parameter that is gone when the queued call runs.
  const bool existed = services.logsDatabaseExisted;
  QMetaObject::invokeMethod(
      this, [this, existed] { startMain(existed); }, Qt::QueuedConnection);
}

// Period and navigation depend on the selected period and current date, navigation and footer on
// the data range, and the footer also on the last import date.
void DashboardViewModel::connectDerivedSignals() const {
  for (auto source :
       {&DashboardViewModel::selectedPeriodChanged, &DashboardViewModel::currentDateChanged}) {
    connect(this, source, this, &DashboardViewModel::periodChanged);
    connect(this, source, this, &DashboardViewModel::navigationChanged);
  }
  for (auto source :
       {&DashboardViewModel::dataRangeStartChanged, &DashboardViewModel::dataRangeEndChanged}) {
    connect(this, source, this, &DashboardViewModel::navigationChanged);
    connect(this, source, this, &DashboardViewModel::footerMetadataTextChanged);
  }
  connect(this, &DashboardViewModel::lastImportDateChanged, this,
          &DashboardViewModel::footerMetadataTextChanged);
}

void DashboardViewModel::installObservers() {
  // Without a session bus the import-complete observer is silently left out.
  QDBusConnection::sessionBus().connect(
      QString(), QString::fromLatin1(dbus_names::kImportCompletePath),
      QString::fromLatin1(dbus_names::kImportCompleteInterface),
      QString::fromLatin1(dbus_names::kImportCompleteMember), this, SLOT(refresh()));
  connect(&WarningThresholdsNotifier::instance(),
          &WarningThresholdsNotifier::warningThresholdsChanged, this,
          &DashboardViewModel::reloadThresholds);
}

void DashboardViewModel::startDataset() {
  loadDateRange([this] {
    if (dataRangeEnd_.isValid()) setDataState(DataState::loaded);
  });
}

// An existing logs database is shown at once. Otherwise the monitor is asked whether the service
// is active: if inactive, the state becomes cachingServerNotRunning; if active but no data end is
// found, the first import starts.
void DashboardViewModel::startMain(bool logsDatabaseExisted) {
  auto showData = [this] {
    loadDateRange([this] {
      if (dataRangeEnd_.isValid()) {
        setDataState(DataState::loaded);
      } else {
        triggerFirstImport();
      }
    });
  };
  if (logsDatabaseExisted) {
    showData();
    return;
  }
  status_->askActive([this, showData](bool active) {
    if (active) {
      showData();
    } else {
      setDataState(DataState::cachingServerNotRunning);
    }
  });
}

// Month is also returned for any value outside the three cases, since the switch falls through to
// it.
QString DashboardViewModel::rawValue(Period period) {
  switch (period) {
    case Period::day:
      return QStringLiteral("Day");
    case Period::week:
      return QStringLiteral("Week");
    case Period::month:
      break;
  }
  return QStringLiteral("Month");
}

// The match is exact and case-sensitive, so "week" gives nullopt.
std::optional<DashboardViewModel::Period> DashboardViewModel::periodFromRawValue(
    const QString& text) {
  for (Period period : allPeriods()) {
    if (rawValue(period) == text) return period;
  }
  return std::nullopt;
}

QList<DashboardViewModel::Period> DashboardViewModel::allPeriods() {
  return {Period::day, Period::week, Period::month};
}

// Writes and emits only when sameValue reports a difference, so a null and an empty error text
// count as different.
template <class T, class Signal>
void DashboardViewModel::assign(T& field, const T& value, Signal changed) {
  if (sameValue(field, value)) return;
  field = value;
  emit(this->*changed)();
}

// The load runs even when the period is unchanged.
void DashboardViewModel::setSelectedPeriod(Period period) {
  assign(selectedPeriod_, period, &DashboardViewModel::selectedPeriodChanged);
  loadData();
}

void DashboardViewModel::setCurrentDate(const QDateTime& date) {
  assign(currentDate_, date, &DashboardViewModel::currentDateChanged);
  loadData();
}

void DashboardViewModel::setDataState(DataState state) {
  assign(dataState_, state, &DashboardViewModel::dataStateChanged);
}
void DashboardViewModel::setIsLoading(bool value) {
  assign(isLoading_, value, &DashboardViewModel::isLoadingChanged);
}
void DashboardViewModel::setIsUpdating(bool value) {
  assign(isUpdating_, value, &DashboardViewModel::isUpdatingChanged);
}
void DashboardViewModel::setError(const QString& text) {
  assign(error_, text, &DashboardViewModel::errorChanged);
}
void DashboardViewModel::setIsServiceRunning(bool value) {
  assign(isServiceRunning_, value, &DashboardViewModel::isServiceRunningChanged);
}
void DashboardViewModel::setTotalVolumeRequested(qint64 value) {
  assign(totalVolumeRequested_, value, &DashboardViewModel::totalVolumeRequestedChanged);
}
void DashboardViewModel::setTotalVolumeCached(qint64 value) {
  assign(totalVolumeCached_, value, &DashboardViewModel::totalVolumeCachedChanged);
}
void DashboardViewModel::setCacheEfficiency(double value) {
  assign(cacheEfficiency_, value, &DashboardViewModel::cacheEfficiencyChanged);
}
void DashboardViewModel::setCachePressure(int value) {
  assign(cachePressure_, value, &DashboardViewModel::cachePressureChanged);
}
void DashboardViewModel::setPeakThroughput(double value) {
  assign(peakThroughput_, value, &DashboardViewModel::peakThroughputChanged);
}
void DashboardViewModel::setPressureEnabled(bool value) {
  assign(thresholds_.pressureEnabled, value, &DashboardViewModel::pressureEnabledChanged);
}
void DashboardViewModel::setPressureWarning(double value) {
  assign(thresholds_.pressureWarning, value, &DashboardViewModel::pressureWarningChanged);
}
void DashboardViewModel::setPressureCritical(double value) {
  assign(thresholds_.pressureCritical, value, &DashboardViewModel::pressureCriticalChanged);
}
void DashboardViewModel::setThroughputEnabled(bool value) {
  assign(thresholds_.throughputEnabled, value, &DashboardViewModel::throughputEnabledChanged);
}
void DashboardViewModel::setThroughputWarning(double value) {
  assign(thresholds_.throughputWarning, value, &DashboardViewModel::throughputWarningChanged);
}
void DashboardViewModel::setThroughputCritical(double value) {
  assign(thresholds_.throughputCritical, value, &DashboardViewModel::throughputCriticalChanged);
}
void DashboardViewModel::setExpandedContentTypes(const ExpandedSet& value) {
  assign(expandedContentTypes_, value, &DashboardViewModel::expandedContentTypesChanged);
}
void DashboardViewModel::setExpandedDeviceTypes(const ExpandedSet& value) {
  assign(expandedDeviceTypes_, value, &DashboardViewModel::expandedDeviceTypesChanged);
}
void DashboardViewModel::setDataRangeStart(const QDateTime& value) {
  assign(dataRangeStart_, value, &DashboardViewModel::dataRangeStartChanged);
}
void DashboardViewModel::setDataRangeEnd(const QDateTime& value) {
  assign(dataRangeEnd_, value, &DashboardViewModel::dataRangeEndChanged);
}
void DashboardViewModel::setLastImportDate(const QDateTime& value) {
  assign(lastImportDate_, value, &DashboardViewModel::lastImportDateChanged);
}

// The lists and maps announce every assignment, equal or not.
void DashboardViewModel::setTrafficData(const TrafficSeries& value) {
  trafficData_ = value;
  emit trafficDataChanged();
}
void DashboardViewModel::setContentBreakdown(const ContentRows& value) {
  contentBreakdown_ = value;
  emit contentBreakdownChanged();
}
void DashboardViewModel::setTrafficDestination(const DestinationRows& value) {
  trafficDestination_ = value;
  emit trafficDestinationChanged();
}
void DashboardViewModel::setDeviceBreakdown(const DeviceRows& value) {
  deviceBreakdown_ = value;
  emit deviceBreakdownChanged();
}
void DashboardViewModel::setContentDetails(const ContentDetailMap& value) {
  contentDetails_ = value;
  emit contentDetailsChanged();
}
void DashboardViewModel::setDeviceDetails(const DeviceDetailMap& value) {
  deviceDetails_ = value;
  emit deviceDetailsChanged();
}

QDateTime DashboardViewModel::periodStartDate() const {
  return period_calendar::startOf(selectedPeriod_, currentDate_);
}

// One period after the start, i.e. the start of the next period.
QDateTime DashboardViewModel::periodEndDate() const {
  return period_calendar::add(selectedPeriod_, periodStartDate(), 1);
}

QString DashboardViewModel::periodTitle() const {
  return period_calendar::title(selectedPeriod_, periodStartDate(), QLocale());
}

QString DashboardViewModel::trafficChartTitle() const {
  switch (selectedPeriod_) {
    case Period::day:
      return QStringLiteral("Data Volume (Hourly)");
    case Period::week:
      return QStringLiteral("Data Volume (6-Hours)");
    case Period::month:
      break;
  }
  return QStringLiteral("Data Volume (Daily)");
}

// False while the viewed period already starts at or before the first data. Example: data from a
// Wednesday, week view starting the Monday before, gives false.
bool DashboardViewModel::canNavigatePrevious() const {
  return dataRangeStart_.isValid() && periodStartDate() > dataRangeStart_;
}

bool DashboardViewModel::canNavigateNext() const {
  if (!dataRangeEnd_.isValid()) return false;
  // Compares period starts, so any date inside the newest data's period counts as the last step.
  return periodStartDate() < period_calendar::startOf(selectedPeriod_, dataRangeEnd_);
}

void DashboardViewModel::navigatePrevious() {
  setCurrentDate(period_calendar::add(selectedPeriod_, currentDate_, -1));
}

void DashboardViewModel::navigateNext() {
  setCurrentDate(period_calendar::add(selectedPeriod_, currentDate_, 1));
}

// Raising dataGeneration_ makes every read already under way be dropped when it completes.
void DashboardViewModel::holdForReimport() {
  reimportHeld_ = true;
  ++dataGeneration_;
}

// A second call during a held re-import is ignored. The prior state is kept so abandonReimport()
// can restore it.
void DashboardViewModel::beginReimport() {
  if (reimportHeld_) return;
  stateBeforeReimport_ = dataState_;
  holdForReimport();
  setDataState(DataState::importing);
  setError(QString());
  clearFigures();
}

void DashboardViewModel::abandonReimport() {
  if (!reimportHeld_) return;
  reimportHeld_ = false;
  setDataState(stateBeforeReimport_);
  // Runs only now, because refresh() returns early while reimportHeld_ is set.
  refresh();
}

// Every figure, list and map of the viewed period, as a model that never loaded has them.
void DashboardViewModel::clearFigures() { publish(LoadResult{}); }

// Unlike beginReimport(), this holds even when a hold exists and saves no state to return to.
void DashboardViewModel::resetAndReimport() {
  holdForReimport();
  setDataState(DataState::noData);
  setError(QString());
  setTotalVolumeRequested(0);
  setTotalVolumeCached(0);
  setCacheEfficiency(0);
  setCachePressure(0);
  setPeakThroughput(0);
  setDataRangeStart(QDateTime());
  setDataRangeEnd(QDateTime());
  triggerFirstImport();
}

ConfigStore DashboardViewModel::config() const {
  // Before attachMainServices sets databases_, every key reads as absent. The lambda captures
  // this, so the store must not outlive the model.
  return ConfigStore([this](std::string_view key) -> std::optional<std::string> {
    if (!databases_) return std::nullopt;
    return databases_->getConfig(key);
  });
}

void DashboardViewModel::reloadThresholds() {
  // Each setter below emits only for the fields that changed.
  const WarningThresholds thresholds = WarningThresholds::read(config());
  setPressureEnabled(thresholds.pressureEnabled);
  setPressureWarning(thresholds.pressureWarning);
  setPressureCritical(thresholds.pressureCritical);
  setThroughputEnabled(thresholds.throughputEnabled);
  setThroughputWarning(thresholds.throughputWarning);
  setThroughputCritical(thresholds.throughputCritical);
}

WarningThresholds DashboardViewModel::warningThresholds() const { return thresholds_; }

void DashboardViewModel::refresh() {
  // The re-import's own end refreshes; an import-complete from another run would show its rows.
  if (reimportHeld_) return;
  // Taken before the read, because the completion's own state changes must not decide which case
  // applies.
  const bool wasLoaded = dataState_ == DataState::loaded;
  readDateRange([this, wasLoaded](bool read) {
    // First data seen: the state becomes loaded and the period switches to week, assigned directly
    // so that only loadData() below starts a load.
    if (!wasLoaded && dataRangeEnd_.isValid()) {
      // One load, of the week that holds the newest data.
      setDataState(DataState::loaded);
      assign(selectedPeriod_, Period::week, &DashboardViewModel::selectedPeriodChanged);
      loadData();
      return;
    }
    if (read) loadData();
    // A model that was not loaded and still has no range end shows "no data", also after a failed
    // read.
    if (!wasLoaded) setDataState(DataState::noData);
  });
}

void DashboardViewModel::applicationDidBecomeActive() {
  // Only a loaded model refreshes on activation.
  if (dataState_ == DataState::loaded) refresh();
}

// The range spans the earliest start and the latest end of both repositories; with neither, both
// ends are invalid. then gets false on a failed read and is never called for a stale generation.
void DashboardViewModel::readDateRange(std::function<void(bool)> then) {
  struct Ranges {
    MetricsRepository::DateRange metrics;
    LogsRepository::DateRange logs;
  };
  reads_.run(
      [this] {
        Ranges ranges;
        ranges.metrics = metricsRepo_.getDateRange();
        ranges.logs = logsRepo_.getDateRange();
        return ranges;
      },
      [this, then = std::move(then), generation = dataGeneration_](ReadOutcome<Ranges> outcome) {
        // Read before the data were dropped: neither the range nor what follows it holds.
        if (generation != dataGeneration_) return;
        if (!outcome.value) {
          Log::error(kCategory,
                     strformat("Failed to load date range: %s", outcome.failure.c_str()));
          then(false);
          return;
        }
        const auto& [metrics, logs] = *outcome.value;
        setDataRangeStart(toDateTime(earlier(metrics.earliest, logs.earliest)));
        setDataRangeEnd(toDateTime(later(metrics.latest, logs.latest)));
        // Before the first load, the view jumps to the newest data. assign is used instead of
        // setCurrentDate so that no load starts here.
        if (dataRangeEnd_.isValid() && dataState_ != DataState::loaded) {
          assign(currentDate_, dataRangeEnd_, &DashboardViewModel::currentDateChanged);
        }
        then(true);
      });
}

// then runs after a failed read too, but not when the generation changed.
void DashboardViewModel::loadDateRange(std::function<void()> then) {
  readDateRange([this, then = std::move(then)](bool read) {
    if (read) loadData();
    then();
  });
}

void DashboardViewModel::loadData() {
  // The period and date are kept; the re-import's end loads the newest week.
  if (reimportHeld_) return;
  // Only one load runs at a time. Calls during a load collapse into one extra load, which
  // finishLoad starts with the period and date current then.
  if (isLoading_) {
    needsReload_ = true;
    return;
  }
  needsReload_ = false;
  setIsLoading(true);
  setError(QString());
  // Captured now, so period changes during the read do not mix into its result.
  const QDateTime start = periodStartDate();
  const QDateTime end = periodEndDate();
  const Period period = selectedPeriod_;
  reads_.run([this, start, end, period] { return readFigures(start, end, period); },
             [this, generation = dataGeneration_](ReadOutcome<LoadResult> outcome) {
               finishLoad(std::move(outcome), generation);
             });
}

// Called as the work function of reads_. A throw from any repository read becomes the failure that
// finishLoad reports.
DashboardViewModel::LoadResult DashboardViewModel::readFigures(const QDateTime& start,
                                                               const QDateTime& end,
                                                               Period period) const {
  const Instant from = toInstant(start);
  const Instant to = toInstant(end);
  LoadResult result;
  result.lastImportDate = readLastImportDate();
  // The log figures come from one pass over the window's rows, read beside the metrics figures.
  // Results are taken in the load's order, so a failure ends the load with the error that
  // reading one after the other would have met first; the future's destructor waits for the
  // pass when a metrics read fails.
  auto logs = std::async(std::launch::async, [&] { return logsRepo_.getWindowFigures(from, to); });
  result.efficiency = metricsRepo_.getCacheEfficiency(from, to);
  result.volume = metricsRepo_.getTotalVolume(from, to);
  result.peak = metricsRepo_.getPeakThroughput(from, to);
  switch (period) {
    case Period::day:
      // Hourly buckets, 24 of 3600 seconds.
      result.traffic = toList(metricsRepo_.getTrafficByInterval(from, to, 3600, 24));
      break;
    case Period::week:
      // 28 buckets of 21600 seconds, i.e. 6 hours times 28 for 168 hours, one week.
      result.traffic = toList(metricsRepo_.getTrafficByInterval(from, to, 21600, 28));
      break;
    case Period::month:
      // One bucket per day, with 30 days when the month length cannot be found.
      result.traffic = toList(metricsRepo_.getTrafficByInterval(
          from, to, 86400, period_calendar::daysInMonth(start).value_or(30)));
      break;
  }
  // get() rethrows any exception thrown by the log pass.
  const LogsRepository::WindowFigures figures = logs.get();
  result.content = toList(figures.content);
  result.devices = toList(figures.devices);
  result.destinations = destinationRows(result.volume);
  // Every content row gets a key; only "OS Updates" gets the patch list, so other rows report no
  // detail data.
  for (const auto& row : result.content) {
    result.contentDetails.insert(QString::fromStdString(row.assetType),
                                 row.assetType == kOsUpdates
                                     ? toList(figures.osUpdatePatches)
                                     : QList<LogsRepository::ContentDetail>());
  }
  // figures.deviceDetails[i] belongs to devices[i]; the pass must give at least as many detail
  // lists as devices.
  for (size_t i = 0; i < figures.devices.size(); ++i) {
    result.deviceDetails.insert(QString::fromStdString(figures.devices[i].clientType),
                                toList(figures.deviceDetails[i]));
  }
  return result;
}

void DashboardViewModel::publish(const LoadResult& result) {
  // Scalar setters emit only on change; the list and map setters always emit.
  setLastImportDate(result.lastImportDate);
  setTotalVolumeRequested(result.volume.bytesTotal);
  setTotalVolumeCached(result.volume.bytesFromCache);
  setCacheEfficiency(result.efficiency.efficiency);
  setCachePressure(result.efficiency.pressure);
  setPeakThroughput(result.peak.gbps);
  setTrafficData(result.traffic);
  setContentBreakdown(result.content);
  setTrafficDestination(result.destinations);
  setDeviceBreakdown(result.devices);
  setContentDetails(result.contentDetails);
  setDeviceDetails(result.deviceDetails);
  // Every expanded row folds up after a successful load; the emptying is always announced.
  expandedContentTypes_.clear();
  emit expandedContentTypesChanged();
  expandedDeviceTypes_.clear();
  emit expandedDeviceTypesChanged();
}

// Loading is cleared even for a dropped result, so a pending reload still starts; loadData()
// itself returns while a re-import is held.
void DashboardViewModel::finishLoad(ReadOutcome<LoadResult> outcome, quint64 generation) {
  // Figures or a failure of rows that were dropped meanwhile are not shown.
  const bool current = generation == dataGeneration_;
  if (current && outcome.value) {
    publish(*outcome.value);
  } else if (current) {
    Log::error(kCategory, strformat("Failed to load data: %s", outcome.failure.c_str()));
    setError(QString::fromStdString(outcome.failure));
  }
  setIsLoading(false);
  if (needsReload_) loadData();
}

bool DashboardViewModel::isFirstImportRunning() const {
  // False before attachMainServices, while helper_ is null.
  return helper_ && helper_->isFirstImportRunning();
}

void DashboardViewModel::triggerFirstImport() {
  if (isFirstImportRunning()) {
    // The run under way ends in a refresh or an error; a second helper would only meet its lock,
    // exit as busy and drop the model to "no data" while the first one still works.
    setDataState(DataState::importing);
    setError(QString());
    return;
  }
  // Without a helper, the hold is lifted so loads run again, and only the error is set; the state
  // is not changed.
  if (!helper_ || !helper_->helperExists()) {
    reimportHeld_ = false;
    logHelperNotFound();
    setError(QStringLiteral("Import helper not found in the application bundle."));
    return;
  }
  setDataState(DataState::importing);
  setError(QString());
  try {
    helper_->startFirstImport(
        [this](const std::optional<QString>& failure) { finishFirstImport(failure); });
  } catch (const ProcessStartError& failure) {
    reimportHeld_ = false;
    setError(QStringLiteral("Failed to launch import helper: ") +
             QString::fromUtf8(failure.what()));
    // A launch failure ends as "no data" with the reason in the error.
    setDataState(DataState::noData);
  }
}

void DashboardViewModel::finishFirstImport(const std::optional<QString>& failure) {
  // Cleared before refresh(), which returns early while the hold is set.
  reimportHeld_ = false;
  if (!failure) {
    refresh();
    return;
  }
  setError(*failure);
  setDataState(DataState::noData);
}

void DashboardViewModel::updateData() {
  // Guards against overlapping update runs. A launch failure below only resets the flag and sets
  // no error.
  if (isUpdating_) return;
  if (!helper_ || !helper_->helperExists()) {
    logHelperNotFound();
    return;
  }
  setIsUpdating(true);
  try {
    helper_->startUpdate([this] {
      setIsUpdating(false);
      refresh();
    });
  } catch (const ProcessStartError&) {
    setIsUpdating(false);
  }
}

void DashboardViewModel::checkServiceStatus() {
  if (status_) status_->checkNow();
}

// Runs inside readFigures. Dataset mode, a missing key and unparsable text all give an invalid
// date, which hides the footer's import part.
QDateTime DashboardViewModel::readLastImportDate() const {
  if (isDatasetMode()) return {};
  const auto text = config().stored(config_keys::kLastImportDate);
  return toDateTime(text ? parseInternetDateTime(*text) : std::nullopt);
}

void DashboardViewModel::toggleContentExpansion(const QString& assetType) {
  // QSet::remove returns whether the key was present, so a single lookup decides between folding
  // and unfolding.
  if (!expandedContentTypes_.remove(assetType)) expandedContentTypes_.insert(assetType);
  emit expandedContentTypesChanged();
}

void DashboardViewModel::toggleDeviceTypeExpansion(const QString& clientType) {
  if (!expandedDeviceTypes_.remove(clientType)) expandedDeviceTypes_.insert(clientType);
  emit expandedDeviceTypesChanged();
}

bool DashboardViewModel::hasContentDetailData(const QString& contentCategory) const {
  const auto found = contentDetails_.constFind(contentCategory);
  // An absent key and an empty list both count as having no detail data.
  return found != contentDetails_.constEnd() && !found->isEmpty();
}

bool DashboardViewModel::hasDeviceDetailData(const QString& deviceCategory) const {
  const auto found = deviceDetails_.constFind(deviceCategory);
  return found != deviceDetails_.constEnd() && !found->isEmpty();
}

// Each part is added only when its dates are valid, so the text is empty with none; two parts are
// joined with " | ".
QString DashboardViewModel::footerMetadataText() const {
  const QLocale locale;
  QStringList parts;
  if (lastImportDate_.isValid()) {
    const QDateTime local = lastImportDate_.toLocalTime();
    parts << QStringLiteral("Last import: ") + locale.toString(local.date(), QLocale::ShortFormat) +
                 QStringLiteral(", ") + locale.toString(local.time(), mediumTimeFormat(locale));
  }
  if (dataRangeStart_.isValid() && dataRangeEnd_.isValid()) {
    const QString format = QStringLiteral("MMMM d, yyyy");
    parts << QStringLiteral("Data collected from ") +
                 locale.toString(dataRangeStart_.toLocalTime(), format) + QStringLiteral(" to ") +
                 locale.toString(dataRangeEnd_.toLocalTime(), format);
  }
  return parts.join(QStringLiteral(" | "));
}

}  // namespace tarnwell
