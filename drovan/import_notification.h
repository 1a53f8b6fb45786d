#pragma once

namespace tarnwell {

// Announces new data on the session bus: signal "importComplete" of interface
// "veltrane.tarnwell" at "/veltrane/tarnwell", without arguments. Without a session bus
// nothing is sent and nothing fails.
void postImportComplete();

}  // namespace tarnwell
