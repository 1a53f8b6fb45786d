/*
 * Turns one scrape's service status and database figures into Prometheus exposition text.
 * readMetricsFigures gathers the figures, and FamilyWriter appends each family as HELP, TYPE and
 * one sample line labelled with the host. formatMetrics writes the two status gauges, then the
 * volume counters and derived gauges as far as the figures were read, and last a NOTE line naming
 * a read failure.
 */
#include "kestrin/metrics_text.h"

#include <exception>
#include <utility>

#include "platform/string_format.h"

namespace tarnwell {
namespace {

class FamilyWriter {
 public:
  // The label set is built once, with the host escaped, and reused on every sample line.
  explicit FamilyWriter(std::string_view host)
      : labels_("{host=\"" + escapeLabelValue(host) + "\"}") {}

  void add(const char* name, const char* type, const char* help, const std::string& value) {
    text_ += std::string("# HELP ") + name + " " + help + "\n";
    text_ += std::string("# TYPE ") + name + " " + type + "\n";
    // Each family ends with a blank line after its single sample.
    text_ += name + labels_ + " " + value + "\n\n";
  }
  void addGauge(const char* name, const char* help, const std::string& value) {
    add(name, "gauge", help, value);
  }
  void addCounter(const char* name, const char* help, int64_t value) {
    add(name, "counter", help, std::to_string(value));
  }
  void append(const std::string& text) { text_ += text; }
  // Moves the text out, so it is meant to be called once, after the last family.
  [[nodiscard]] std::string take() { return std::move(text_); }

 private:
  std::string labels_;
  std::string text_;
};

std::string hitRatio(const MetricsRepository::CacheEfficiency& efficiency) {
  // A total of zero or less gives "0" rather than a division by zero; otherwise 250 bytes from
  // cache out of 1000 prints "0.2500".
  if (efficiency.bytesTotal <= 0) return "0";
  return strformat("%.4f", static_cast<double>(efficiency.bytesFromCache) /
                               static_cast<double>(efficiency.bytesTotal));
}

void writeVolume(FamilyWriter& out, const MetricsRepository::VolumeStats& volume) {
  out.addCounter("content_caching_bytes_from_cache_total", "Total bytes served from local cache",
                 volume.bytesFromCache);
  out.addCounter("content_caching_bytes_from_origin_total",
                 "Total bytes fetched from Apple origin servers", volume.bytesFromOrigin);
  out.addCounter("content_caching_bytes_from_peers_total", "Total bytes received from peer caches",
                 volume.bytesFromPeers);
  out.addCounter("content_caching_bytes_from_parents_total",
                 "Total bytes received from parent caches", volume.bytesFromParents);
  out.addCounter("content_caching_bytes_to_clients_total",
                 "Total bytes served to direct clients (end devices)", volume.bytesToClients);
  out.addCounter("content_caching_bytes_to_children_total",
                 "Total bytes served to child caching servers", volume.bytesToChildren);
  out.addCounter("content_caching_bytes_to_peers_total",
                 "Total bytes served to peer caching servers", volume.bytesToPeers);
  out.addCounter("content_caching_bytes_purged_total", "Total bytes purged from cache",
                 volume.bytesPurged);
}

}  // namespace

MetricsFigures unreadFigures(std::string failure) {
  MetricsFigures figures;
  figures.failure = std::move(failure);
  return figures;
}

MetricsFigures readMetricsFigures(const MetricsRepository& metrics) {
  MetricsFigures figures;
  try {
    // The combined read fills all three figures at once when it returns them; when it returns
    // nothing or throws, the three separate reads below run in order, and the first to throw stops
    // the rest while keeping what came before it.
    if (const auto overall = metrics.getOverallFigures()) {
      figures.volume = overall->volume;
      figures.efficiency = overall->efficiency;
      figures.peak = overall->peak;
      return figures;
    }
  } catch (const std::exception&) {
    // The reads below meet the failure again at the figure it belongs to, as the text needs.
  }
  try {
    figures.volume = metrics.getTotalVolume();
    figures.efficiency = metrics.getCacheEfficiency();
    figures.peak = metrics.getPeakThroughput();
  } catch (const std::exception& error) {
    figures.failure = error.what();
  }
  return figures;
}

std::string escapeLabelValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    // A value a"b becomes a\"b, so the quote cannot close the label value early.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string formatMetrics(std::string_view host, const ServiceStatus& status,
                          const MetricsFigures& figures) {
  FamilyWriter out(host);
  out.addGauge("content_caching_active",
               "Whether the Content Caching service is running (1=yes, 0=no)",
               status.active ? "1" : "0");
  out.addGauge("content_caching_activated",
               "Whether Content Caching is enabled in System Settings (1=yes, 0=no)",
               status.activated ? "1" : "0");
  // The nesting shows efficiency only with volume, and peak only with both, which follows the read
  // order in which a failure leaves the later figures unset.
  if (figures.volume) {
    writeVolume(out, *figures.volume);
    if (figures.efficiency) {
      out.addGauge("content_caching_pressure", "Current cache pressure (0-100 tiered scale)",
                   std::to_string(figures.efficiency->pressure));
      out.addGauge("content_caching_hit_ratio", "Cache hit ratio (0-1)",
                   hitRatio(*figures.efficiency));
      if (figures.peak) {
        out.addGauge("content_caching_peak_throughput_bps",
                     "Peak 15-minute throughput in bits per second",
                     strformat("%.0f", figures.peak->gbps * 1'000'000'000.0));
      }
    }
  }
  if (figures.failure) {
    // Starts with '#' like the HELP and TYPE lines and comes after every family.
    out.append("# NOTE: metrics database unavailable: " + *figures.failure + "\n");
  }
  return out.take();
}

}  // namespace tarnwell
