#include "drovan/import_notification.h"

#include <systemd/sd-bus.h>

#include "platform/dbus_names.h"

namespace tarnwell {

void postImportComplete() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return;
  if (sd_bus_emit_signal(bus, dbus_names::kImportCompletePath, dbus_names::kImportCompleteInterface,
                         dbus_names::kImportCompleteMember, nullptr) >= 0) {
    sd_bus_flush(bus);
  }
  sd_bus_close_unref(bus);
}

}  // namespace tarnwell
