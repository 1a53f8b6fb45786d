#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <future>

#include "data/date_filter.h"
#include "data/logs_repository.h"

namespace tarnwell {
namespace {

// Time slices of a window read at once; the pool has five readers.
constexpr int kSlices = 4;
constexpr size_t kDetailRows = 20;

// Half-open slices whose union is exactly the window.
std::vector<DateFilter> sliceFilters(std::optional<Instant> from, std::optional<Instant> to) {
  if (!from || !to || *to <= *from) return {buildDateFilter("timestamp", from, to)};
  const double start = toReferenceSeconds(*from);
  const double end = toReferenceSeconds(*to);
  std::vector<DateFilter> filters;
  double lower = start;
  for (int k = 1; k <= kSlices; ++k) {
    const double upper = k == kSlices ? end : start + (end - start) * k / kSlices;
    filters.push_back(DateFilter{"WHERE timestamp >= ? AND timestamp < ?", {lower, upper}});
    lower = upper;
  }
  return filters;
}

// part × 100 / whole as the breakdowns' SQL computes it, 0 for an empty whole.
double percentOf(int64_t part, int64_t whole) {
  return whole != 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

}  // namespace

LogsRepository::WindowFigures LogsRepository::getWindowFigures(std::optional<Instant> from,
                                                               std::optional<Instant> to) const {
  const auto fold = foldWindow(from, to);
  return fold ? figuresFromFold(*fold) : figuresOneByOne(from, to);
}

std::optional<LogWindowFold> LogsRepository::foldWindow(std::optional<Instant> from,
                                                        std::optional<Instant> to) const {
  std::vector<std::future<std::optional<LogWindowFold>>> slices;
  for (const DateFilter& filter : sliceFilters(from, to)) {
    slices.push_back(std::async(std::launch::async, [this, filter] {
      return db_->read([&](SQLite::Database& db) { return LogWindowFold::scan(db, filter); });
    }));
  }
  std::optional<LogWindowFold> fold;
  try {
    for (auto& slice : slices) {
      auto part = slice.get();
      if (!part) return std::nullopt;
      if (fold) {
        fold->merge(*part);
      } else {
        fold = std::move(part);
      }
    }
  } catch (const std::exception&) {
    // The single operations meet the failure again in their order, so the error is the one
    // that reading the figures one after the other gives.
    return std::nullopt;
  }
  return fold;
}

LogsRepository::WindowFigures LogsRepository::figuresFromFold(const LogWindowFold& fold) const {
  WindowFigures figures;
  for (const ContentGroup& group : fold.contentGroups()) {
    figures.content.push_back(ContentBreakdown{
        group.category, group.category, group.requests, group.bytes,
        percentOf(group.bytes, fold.contentBytes()), percentOf(group.hitBytes, group.bytes)});
    if (group.category != "OS Updates") continue;
    std::vector<std::pair<std::string, double>> patchShares;
    for (const KeyBytes& patch : fold.osUpdatePatches(kDetailRows)) {
      patchShares.emplace_back(patch.key, percentOf(patch.bytes, fold.osUpdateBytes()));
    }
    figures.osUpdatePatches = namePatches(patchShares);
  }
  figures.devices = devicesFromGroups(fold.deviceGroups());
  for (const DeviceBreakdown& row : figures.devices) {
    figures.deviceDetails.push_back(
        familyCondition(row.clientType)
            ? nameModels(fold.familyModels(row.clientType, kDetailRows), row.totalBytes)
            : std::vector<DeviceModelDetail>{});
  }
  return figures;
}

LogsRepository::WindowFigures LogsRepository::figuresOneByOne(std::optional<Instant> from,
                                                              std::optional<Instant> to) const {
  WindowFigures figures;
  figures.content = getContentBreakdown(from, to);
  figures.devices = getDeviceBreakdown(from, to);
  const bool hasOsUpdates =
      std::any_of(figures.content.begin(), figures.content.end(),
                  [](const ContentBreakdown& row) { return row.assetType == "OS Updates"; });
  if (hasOsUpdates) figures.osUpdatePatches = getContentDetail("OS Updates", from, to);
  for (const DeviceBreakdown& row : figures.devices) {
    figures.deviceDetails.push_back(getDeviceDetail(row.clientType, row.totalBytes, from, to));
  }
  return figures;
}

}  // namespace tarnwell
