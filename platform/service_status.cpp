/*
 * Turns the status tool's JSON into a ServiceStatus with simdjson, giving nothing at the first
 * missing or mistyped field.
 */
#include "platform/service_status.h"

#include <simdjson.h>

namespace tarnwell {

std::optional<ServiceStatus> parseServiceStatus(std::string_view output) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  // get yields an error code that is nonzero on failure, so each true test refuses the output.
  if (parser.parse(output.data(), output.size()).get(document)) return std::nullopt;
  simdjson::dom::object result;
  if (document["result"].get_object().get(result)) return std::nullopt;
  ServiceStatus status;
  if (result["Activated"].get_bool().get(status.activated)) return std::nullopt;
  if (result["Active"].get_bool().get(status.active)) return std::nullopt;
  return status;
}

}  // namespace tarnwell
