#pragma once

namespace tarnwell::dbus_names {

// The session-bus signal drovan sends after an import that stored new rows; no arguments.
inline constexpr const char* kImportCompletePath = "/veltrane/tarnwell";
inline constexpr const char* kImportCompleteInterface = "veltrane.tarnwell";
inline constexpr const char* kImportCompleteMember = "importComplete";

}  // namespace tarnwell::dbus_names
