/*
 * Simulates a caching service's log one line at a time, writing each line into one reused
 * GeneratedLine. Most keyword lines advance HTTP requests held in open_. Each request has a fixed
 * script of up to three steps, and it leaves open_ after its last step. Cache hits and qualifying
 * responses also fill a KeptRow, using client details from the request's earlier received line.
 * All choices come from one seeded random source in a fixed draw order, so reordering any draw
 * changes every later line.
 */
#include "bench/log_generator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bench/content_catalog.h"
#include "bench/output_file.h"

namespace tarnwell::bench {

namespace {

// While fewer requests than this are open, every request keyword line starts a new one.
constexpr size_t kMinOpenRequests = 4;
constexpr size_t kMaxOpenRequests = 24;
// Subtracting this from Unix microseconds gives microseconds since the epoch that
// KeptRow.timestamp counts from.
constexpr int64_t kUnixToReferenceMicros = 978307200LL * 1000000;

enum class Step { received, outgoing, cacheHit, response };
enum class AgentForm { extended, simple, none };

struct Filler {
  const char* category;
  const char* messageType;
  const char* text;  // "%s" takes an address, "%d" a number
};

// Messages of the caching service that carry none of the import keywords.
constexpr Filler kFillers[] = {
    {"Server", "Default", "Connection from %s:%d accepted"},
    {"Server", "Default", "Connection to %s:%d closed after %d requests"},
    {"Server", "Debug", "Keep-alive timeout for %s:%d"},
    {"Cache", "Info", "Evicting assets to free space, %d assets considered"},
    {"Cache", "Default", "Cache usage updated; %d assets stored"},
    {"Registration", "Default", "Registration refreshed for %s; next refresh in %d seconds"},
    {"Peers", "Info", "Peer %s advertises %d GB of free space"},
    {"Peers", "Debug", "Peer %s sync: %d items received"},
    {"Tethering", "Debug", "No tethered devices present (%s, %d)"},
    {"Metrics", "Info", "Metrics saved in %d ms"},
};

// These are programs for software-update content with a known device; agentFor appends that
// device's OS, model and build.
constexpr const char* kSoftwareUpdateAgents[] = {"softwareupdated/9.4.2", "MobileAsset/1.0",
                                                 "nsurlsessiond/1.0"};
// These are extended-form agents for requests with no device, so no model or OS version is
// recorded for them.
constexpr const char* kModelLessAgents[] = {
    "softwareupdated/9.4.2 CFNetwork/1494.0.7 Darwin/23.4.0",
    "nsurlsessiond/1.0 CFNetwork/1494.0.7 Darwin/23.4.0",
    "idleassetsd/1.0 CFNetwork/1494.0.7 Darwin/23.4.0"};
// These are simple-form agents; startRequest splits them at the first slash, so "cloudd", which
// has no slash, sets neither client type nor OS version.
constexpr const char* kSimpleAgents[] = {
    "MobileAsset/1.0", "softwareupdated/9.4.2 CFNetwork/1494.0.7 Darwin/23.4.0", "cloudd",
    "idleassetsd/1.0", "com.apple.appstored/1.0 iOS/17.4.1 model/iPhone15,2"};

std::string requestIdText(uint64_t counter, uint64_t seed) {
  // An odd multiplier makes the mapping one-to-one, so ids never repeat within 2^32 requests.
  const auto value = static_cast<uint32_t>(counter * 0x9E3779B1ULL + (seed * 0x85EBCA6BULL));
  char text[16];
  // Eight uppercase hex digits plus the terminator fit the 16-byte buffer.
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Chooses the program from the content kind, then builds "program OS/version model/M hwmodel/H
// build/B" from the device.
std::string agentFor(const Device& device, ContentKind kind, RandomSource& random) {
  std::string program;
  switch (kind) {
    case ContentKind::app:
      program = "com.apple.appstored/1.0";
      break;
    case ContentKind::iCloud:
    case ContentKind::iCloudShort:
      program = "cloudd/2109.5.1";
      break;
    case ContentKind::otherAsset:
      program = random.chance(0.5) ? "MobileAsset/1.0" : "idleassetsd/1.0";
      break;
    default:
      program = random.pick(kSoftwareUpdateAgents);
  }
  return program + " " + device.osName + "/" + device.osVersion + " model/" + device.model +
         " hwmodel/" + device.hwModel + " build/" + device.build;
}

}  // namespace

struct LogGenerator::Request {
  std::string id;
  int64_t threadId = 0;
  Content content;
  int responseCode = 200;
  int64_t responseLength = 0;
  // The script holds at most three steps: received (unless the form is none), then either a cache
  // hit and an optional response, or an optional outgoing step and a response.
  Step steps[3] = {};
  size_t stepCount = 0;
  // This is the index of the step the next advance emits; the request is finished when it reaches
  // stepCount.
  size_t nextStep = 0;
  // Details the received-request line carried, as the parser reads them.
  bool received = false;
  AgentForm form = AgentForm::none;
  std::string agent;
  std::string address;
  int64_t port = 0;
  std::optional<std::string> clientType;
  std::optional<std::string> osVersion;
  std::optional<std::string> deviceModel;
};

// timeLine_ and devices_ draw from random_ while they are built, so random_ must stay declared
// before them. days and devices are raised to at least 1.
LogGenerator::LogGenerator(const LogGeneratorOptions& options)
    : options_(options),
      random_(options.seed),
      timeLine_(
          random_,
          std::chrono::duration_cast<std::chrono::microseconds>(options.end.time_since_epoch())
              .count(),
          std::max(options.days, 1), options.lines, options.utcOffsetMinutes),
      devices_(makeDevicePopulation(random_, std::max<size_t>(options.devices, 1))) {
  nextProcess();
}

LogGenerator::~LogGenerator() = default;

void LogGenerator::nextProcess() { processId_ = random_.between(180, 2400); }

const GeneratedLine& LogGenerator::next() {
  // line_ is reused, so the previous kept row and message are cleared here; every other field is
  // overwritten below or by whichever emitter runs.
  line_.kept.reset();
  line_.message.clear();
  line_.unixMicros = timeLine_.next(random_);
  line_.timestamp = formatLogTimestamp(line_.unixMicros, options_.utcOffsetMinutes);
  // The service restarts now and then, under a new process id.
  if (random_.chance(1.0 / 250000)) nextProcess();
  line_.processId = processId_;
  if (random_.chance(options_.relevantShare)) {
    emitKeywordLine();
  } else {
    emitOtherLine();
  }
  ++produced_;
  return line_;
}

void LogGenerator::emitKeywordLine() {
  const double roll = random_.unit();
  // Among keyword lines, 3% are traffic summaries and 0.5% are unmatched received lines; the rest
  // belong to requests, and starting a request emits its first step at once.
  if (roll < 0.03) return emitTrafficSummary();
  if (roll < 0.035) return emitUnmatchedReceived();
  if (open_.size() < kMinOpenRequests || random_.chance(0.3)) return startRequest();
  const size_t index = random_.below(open_.size());
  // Outgoing requests carry no keyword: they are left to the other lines, and dropped when
  // too many requests wait for one (a miss need not log its fetch).
  Request& request = *open_[index];
  if (request.steps[request.nextStep] == Step::outgoing) {
    // Below kMaxOpenRequests, an outgoing step waits for emitOtherLine. At the limit it is skipped
    // here, which leaves a step to run, because a response always follows an outgoing step.
    if (open_.size() < kMaxOpenRequests) return startRequest();
    ++request.nextStep;
  }
  advance(index);
}

void LogGenerator::emitOtherLine() {
  // About 40% of other lines go to a request waiting on its outgoing step. The scan starts at a
  // random index and wraps around; if no request is waiting, a filler is written instead.
  if (!open_.empty() && random_.chance(0.4)) {
    const size_t start = random_.below(open_.size());
    for (size_t k = 0; k < open_.size(); ++k) {
      const size_t index = (start + k) % open_.size();
      if (open_[index]->steps[open_[index]->nextStep] == Step::outgoing) return advance(index);
    }
  }
  emitFiller();
}

void LogGenerator::startRequest() {
  auto request = std::make_unique<Request>();
  request->id = requestIdText(requestCounter_++, options_.seed);
  request->threadId = random_.between(1000000, 9999999);

  const int formRoll = static_cast<int>(random_.below(100));
  // Rolls 0–69 give the extended form, 70–94 the simple form and 95–99 none.
  request->form = formRoll < 70   ? AgentForm::extended
                  : formRoll < 95 ? AgentForm::simple
                                  : AgentForm::none;
  const Device* device = nullptr;
  // Only extended requests get a device, 90% of the time; otherwise makeContent receives null.
  if (request->form == AgentForm::extended && random_.chance(0.9)) {
    device = &devices_[random_.below(devices_.size())];
  }
  request->content = makeContent(random_, device);

  if (request->form == AgentForm::extended) {
    // An extended request with no device still needs an address, so it borrows one from a random
    // device without taking that device's model or OS.
    const Device& client = device ? *device : devices_[random_.below(devices_.size())];
    request->address = client.address;
    request->port = random_.between(49152, 65535);
    request->agent =
        device ? agentFor(*device, request->content.kind, random_) : random_.pick(kModelLessAgents);
    // This takes everything before the first slash, e.g. "nsurlsessiond" from "nsurlsessiond/1.0
    // CFNetwork/1494.0.7 Darwin/23.4.0".
    request->clientType = request->agent.substr(0, request->agent.find('/'));
    if (device) {
      request->deviceModel = device->model;
      if (device->osName == "iOS") request->osVersion = device->osVersion;
    }
  } else if (request->form == AgentForm::simple) {
    request->agent = random_.pick(kSimpleAgents);
    const size_t slash = request->agent.find('/');
    if (slash != std::string::npos) {
      request->clientType = request->agent.substr(0, slash);
      // For "MobileAsset/1.0" this gives client type "MobileAsset" and OS version "1.0"; for the
      // longer agents the OS version is all the text after the first slash.
      request->osVersion = request->agent.substr(slash + 1);
    }
  }

  const int codeRoll = static_cast<int>(random_.below(100));
  // Rolls 0–4 give 404, 5–12 give 304, 13–27 give 206 and 28–99 give 200.
  request->responseCode = codeRoll < 5 ? 404 : codeRoll < 13 ? 304 : codeRoll < 28 ? 206 : 200;
  // Only 200 and 206 responses can be cache hits, each with a 55% chance.
  const bool hit =
      request->responseCode != 404 && request->responseCode != 304 && random_.chance(0.55);
  switch (request->responseCode) {
    case 206:
      // A partial response is a log-uniform length from 64 KiB to 32 MiB, capped at the content's
      // size.
      request->responseLength =
          std::min(request->content.size, random_.logUniform(64 << 10, 32 << 20));
      break;
    case 304:
      request->responseLength = random_.chance(0.1) ? 0 : random_.between(180, 900);
      break;
    case 404:
      request->responseLength = random_.chance(0.5) ? 0 : random_.between(120, 400);
      break;
    default:
      request->responseLength = request->content.size;
  }

  if (request->form != AgentForm::none) request->steps[request->stepCount++] = Step::received;
  if (hit) {
    request->steps[request->stepCount++] = Step::cacheHit;
    if (random_.chance(0.7)) request->steps[request->stepCount++] = Step::response;
  } else {
    // A 304 miss answers without fetching from the origin, so it gets no outgoing step.
    if (request->responseCode != 304) request->steps[request->stepCount++] = Step::outgoing;
    request->steps[request->stepCount++] = Step::response;
  }

  open_.push_back(std::move(request));
  // advance removes the request at once if its script has a single step, e.g. a cache hit with no
  // response for a request of form none.
  advance(open_.size() - 1);
}

// Emits the next step on the request's thread id. When the script is done, it swaps the request
// with the last entry and pops it, which reorders open_; callers pick indexes at random, so the
// order carries no meaning.
void LogGenerator::advance(size_t index) {
  Request& request = *open_[index];
  line_.threadId = request.threadId;
  switch (request.steps[request.nextStep++]) {
    case Step::received:
      emitReceived(request);
      break;
    case Step::outgoing:
      emitOutgoing(request);
      break;
    case Step::cacheHit:
      emitCacheHit(request);
      break;
    case Step::response:
      emitResponse(request);
      break;
  }
  if (request.nextStep == request.stepCount) {
    std::swap(open_[index], open_.back());
    open_.pop_back();
  }
}

void LogGenerator::beginMessage(MessageForm form, std::string_view category,
                                std::string_view messageType, const std::string& requestId) {
  line_.form = form;
  line_.category = category;
  line_.messageType = messageType;
  // Traffic summaries, unmatched received lines and fillers pass an empty id and get no "#id"
  // prefix. The request emitters append text that starts with a space after the prefix.
  if (requestId.empty()) return;
  line_.message += '#';
  line_.message += requestId;
}

void LogGenerator::emitReceived(Request& request) {
  std::string& m = line_.message;
  const bool extended = request.form == AgentForm::extended;
  beginMessage(extended ? MessageForm::extendedRequest : MessageForm::simpleRequest, "HTTP",
               "Default", request.id);
  m += " Received ";
  m += random_.chance(0.05) ? "HEAD" : "GET";
  if (extended) {
    m += " request from ";
    m += request.address;
    m += ':';
    appendNumber(m, request.port);
    m += " [";
    m += request.agent;
    m += "] for ";
  } else {
    m += " request by \"";
    m += request.agent;
    m += "\" for ";
  }
  m += request.content.path;
  // Lets keep copy the URL and client details of this line into the request's later kept rows.
  request.received = true;
}

void LogGenerator::emitOutgoing(Request& request) {
  std::string& m = line_.message;
  beginMessage(MessageForm::outgoingRequest, "HTTP", "Info", request.id);
  // 5% of outgoing lines name the parent cache and carry no URL.
  if (random_.chance(0.05)) {
    m += " Issuing outgoing request to parent cache 10.0.0.2";
    return;
  }
  m += " Issuing outgoing full request to URL ";
  m += request.content.originUrl;
}

void LogGenerator::emitCacheHit(Request& request) {
  std::string& m = line_.message;
  beginMessage(MessageForm::cacheHit, "Cache", "Default", request.id);
  // A cache hit shows the namespace in brackets only half the time, while a response always shows
  // it when the content has one.
  if (request.content.assetNamespace && random_.chance(0.5)) {
    m += " [";
    m += *request.content.assetNamespace;
    m += ']';
  }
  m += " Asset ";
  m += request.content.path;
  m += " served from cache, cached length ";
  appendNumber(m, request.content.size);
  keep(request, "cache_hit", std::nullopt);
}

void LogGenerator::emitResponse(Request& request) {
  std::string& m = line_.message;
  beginMessage(MessageForm::response, "HTTP", request.responseCode == 404 ? "Error" : "Default",
               request.id);
  if (request.content.assetNamespace) {
    m += " [";
    m += *request.content.assetNamespace;
    m += ']';
  }
  // The fields come in two orders, 80% and 20%, so both message shapes appear.
  if (random_.chance(0.8)) {
    m += " Sent response, response code = ";
    appendNumber(m, request.responseCode);
    m += ", file length = ";
    appendNumber(m, request.responseLength);
  } else {
    m += " Request finished: file length = ";
    appendNumber(m, request.responseLength);
    m += ", response code = ";
    appendNumber(m, request.responseCode);
  }
  // Only nonempty 200, 206 and 304 responses become kept rows; a 304 of length 0, or any 404, does
  // not.
  const bool kept =
      request.responseLength >= 1 &&
      (request.responseCode == 200 || request.responseCode == 206 || request.responseCode == 304);
  if (kept) keep(request, "response", request.responseCode);
}

void LogGenerator::emitTrafficSummary() {
  std::string& m = line_.message;
  beginMessage(MessageForm::trafficSummary, "Metrics", "Default", "");
  line_.threadId = random_.between(1000000, 9999999);
  char amount[48];
  // Each unit is chosen with equal chance: 0.01–40.00 GB, 0.1–1023.0 MB, 1–1023 KB or 0–1023
  // bytes.
  switch (random_.below(4)) {
    case 0:
      std::snprintf(amount, sizeof amount, "%.2f GB",
                    static_cast<double>(random_.between(1, 4000)) / 100);
      break;
    case 1: {
      // Now and then without the space, which the parser allows.
      const char* format = random_.chance(0.2) ? "%.1fMB" : "%.1f MB";
      std::snprintf(amount, sizeof amount, format,
                    static_cast<double>(random_.between(1, 10230)) / 10);
      break;
    }
    case 2:
      std::snprintf(amount, sizeof amount, "%d KB", static_cast<int>(random_.between(1, 1023)));
      break;
    default:
      std::snprintf(amount, sizeof amount, "%d bytes", static_cast<int>(random_.between(0, 1023)));
  }
  m += "Traffic in the last 60 seconds: ";
  m += amount;
  m += " returned to clients, ";
  appendNumber(m, random_.between(0, 900));
  m += " MB from origin";
}

void LogGenerator::emitUnmatchedReceived() {
  std::string& m = line_.message;
  beginMessage(MessageForm::unmatchedReceived, "Server", "Default", "");
  line_.threadId = random_.between(1000000, 9999999);
  m += "Received ";
  appendNumber(m, random_.between(1, 12));
  m += " peer advertisements from the registration server";
}

void LogGenerator::emitFiller() {
  const Filler& filler = random_.pick(kFillers);
  const Device& device = devices_[random_.below(devices_.size())];
  beginMessage(MessageForm::irrelevant, filler.category, filler.messageType, "");
  line_.threadId = random_.between(1000000, 9999999);
  char text[160];
  const int number = static_cast<int>(random_.between(1, 3600));
  // Every filler takes an address and a number, in the order its text names them.
  const char* percentS = std::strstr(filler.text, "%s");
  const char* percentD = std::strstr(filler.text, "%d");
  // When the address comes first, the call passes the address, the number and number % 97 to fill
  // up to three conversions. Otherwise it passes only the number, as for "Metrics saved in %d ms".
  if (percentS && (!percentD || percentS < percentD)) {
    std::snprintf(text, sizeof text, filler.text, device.address.c_str(), number, number % 97);
  } else {
    std::snprintf(text, sizeof text, filler.text, number);
  }
  line_.message += text;
}

void LogGenerator::keep(const Request& request, std::string_view eventType,
                        std::optional<int> code) {
  KeptRow& row = line_.kept.emplace();
  // A time 60 seconds after the reference epoch gives 60.0.
  row.timestamp = static_cast<double>(line_.unixMicros - kUnixToReferenceMicros) / 1e6;
  row.requestId = request.id;
  row.processId = line_.processId;
  row.threadId = line_.threadId;
  row.eventType = eventType;
  row.responseCode = code;
  row.rawMessage = line_.message;
  // A cache hit takes its URL and size from the content and marks "icloud" when the path contains
  // it in any letter case. A response takes the length sent.
  if (eventType == "cache_hit") {
    row.cacheStatus = "hit";
    row.url = request.content.path;
    row.bytesTransferred = request.content.size;
    std::string lower = *row.url;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("icloud") != std::string::npos) row.assetNamespace = "icloud";
  } else {
    row.bytesTransferred = request.responseLength;
  }
  // A namespace in square brackets in the message wins over the one the URL gives.
  const size_t open = line_.message.find('[');
  if (open != std::string::npos) {
    const size_t colon = line_.message.find(':', open);
    row.assetNamespace = line_.message.substr(open + 1, colon - open - 1);
  }
  // Requests of form none have no received line, so their rows get no client details, and a
  // response row gets no URL.
  if (!request.received) return;
  if (!row.url) row.url = request.content.path;
  // Only the extended form logs an address and a port.
  if (request.form == AgentForm::extended) {
    row.clientIp = request.address;
    row.clientPort = request.port;
  }
  row.userAgent = request.agent;
  row.clientType = request.clientType;
  row.osVersion = request.osVersion;
  row.deviceModel = request.deviceModel;
}

}  // namespace tarnwell::bench
