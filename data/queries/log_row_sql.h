#pragma once

namespace tarnwell::log_row_sql {

// The per-row rules of the log breakdowns as SQL expressions over a log_entries row; the
// breakdowns' queries are built from these, and log_row_rules restates them in C++.

// Content category of one row; LIKE compares ASCII letters without regard to case.
inline constexpr const char* kContentCategory =
    "CASE "
    "WHEN url LIKE '%/itunes-assets/%' OR url LIKE '%.ipa%' THEN 'Apps' "
    "WHEN url LIKE '%mobileassets%' AND url NOT LIKE '%MobileAsset_SoftwareUpdate%' "
    "AND url NOT LIKE '%MobileAsset_MacSoftwareUpdate%' "
    "AND url NOT LIKE '%MobileAsset_MobileSoftwareUpdate%' THEN 'Other' "
    "WHEN url LIKE '%systemassets%' OR url LIKE '%SoftwareUpdate%' "
    "OR url LIKE '%MobileAsset_SoftwareUpdate%' OR url LIKE '%MobileAsset_MacSoftwareUpdate%' "
    "OR url LIKE '%MobileAsset_MobileSoftwareUpdate%' OR url LIKE '%/082-%' "
    "OR url LIKE '%/072-%' OR url LIKE '%/089-%' OR url LIKE '%/093-%' OR url LIKE '%/047-%' "
    "OR url LIKE '%/122-%' OR url LIKE '%patches%' OR url LIKE '%recoveryos%' "
    "OR url LIKE '%.pkg%' THEN 'OS Updates' "
    "WHEN url LIKE '%icloud%' OR asset_namespace = 'icloud' "
    "OR (url LIKE '/%' AND LENGTH(url) < 30) THEN 'iCloud Data' "
    "WHEN client_type = 'cloudd' THEN 'iCloud Data' "
    "WHEN client_type IN ('MobileAsset', 'idleassetsd') OR user_agent LIKE 'softwareupdated%' "
    "THEN 'OS Updates' "
    "WHEN client_type = 'com.apple.appstored' THEN 'Apps' "
    "ELSE 'Other' END";

// Device family of the row's model.
inline constexpr const char* kDeviceFamily =
    "CASE "
    "WHEN device_model LIKE 'iPad%' THEN 'iPad' "
    "WHEN device_model LIKE 'iPhone%' THEN 'iPhone' "
    "WHEN device_model LIKE 'Mac%' OR device_model LIKE 'iMac%' THEN 'Mac' "
    "WHEN device_model LIKE 'Watch%' THEN 'Apple Watch' "
    "WHEN device_model LIKE 'AppleTV%' THEN 'Apple TV' "
    "WHEN device_model IS NULL OR device_model = '' THEN 'Unknown' "
    "ELSE 'Other' END";

// The nine characters after "/patches/" of a row without a model; NULL otherwise.
inline constexpr const char* kModellessPatchId =
    "CASE WHEN (device_model IS NULL OR device_model = '') AND INSTR(url, '/patches/') > 0 "
    "THEN SUBSTR(url, INSTR(url, '/patches/') + 9, 9) END";

// The ten characters after "/patches/", or "OTHER".
inline constexpr const char* kPatchRaw =
    "CASE WHEN INSTR(url, '/patches/') > 0 "
    "THEN SUBSTR(url, INSTR(url, '/patches/') + 9, 10) ELSE 'OTHER' END";

// The cleaned patch number of a `patch_raw` (kPatchRaw): nine characters, or "OTHER".
inline constexpr const char* kPatchNumber =
    "CASE WHEN LENGTH(patch_raw) >= 9 "
    "AND SUBSTR(patch_raw, 4, 1) = '-' "
    "AND SUBSTR(patch_raw, 10, 1) IN ('/', '') "
    "THEN SUBSTR(patch_raw, 1, 9) ELSE 'OTHER' END";

}  // namespace tarnwell::log_row_sql
