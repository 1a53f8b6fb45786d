#include "drovan/import_notification.h"

#include <systemd/sd-bus.h>

namespace tarnwell {

void postImportComplete() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return;
  if (sd_bus_emit_signal(bus, "/veltrane/tarnwell", "veltrane.tarnwell", "importComplete",
                         nullptr) >= 0) {
    sd_bus_flush(bus);
  }
  sd_bus_close_unref(bus);
}

}  // namespace tarnwell
