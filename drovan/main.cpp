#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "drovan/drovan_run.h"
#include "drovan/held_lock.h"
#include "platform/tool_groups.h"

namespace {

// A hangup (the terminal of a run started by hand going away) ends the run as SIGTERM does, and
// none of the three interrupts the handling of another.
void endOnHangupAsOnTermination() {
  struct sigaction termination {};
  ::sigaction(SIGTERM, nullptr, &termination);
  sigaddset(&termination.sa_mask, SIGHUP);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &termination, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  tarnwell::endToolsOnTermination(tarnwell::held_lock::removeIfStillHeld);
  endOnHangupAsOnTermination();
  return tarnwell::runDrovan(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
