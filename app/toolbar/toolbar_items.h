#pragma once

namespace tarnwell::toolbar_items {

// Identifiers of the dashboard toolbars' items, used as their widgets' object names.
inline constexpr const char* kPeriodSelector = "PeriodSelector";
inline constexpr const char* kDateNavigation = "DateNavigation";
inline constexpr const char* kServiceStatus = "ServiceStatus";
inline constexpr const char* kDatasetLabel = "DatasetLabel";

// The main window's toolbar.
inline constexpr const char* kMainToolbar = "MainToolbar";

}  // namespace tarnwell::toolbar_items
