#include <iostream>
#include <string>
#include <vector>

#include "drovan/drovan_run.h"
#include "drovan/held_lock.h"
#include "platform/tool_groups.h"

int main(int argc, char** argv) {
  tarnwell::endToolsOnTermination(tarnwell::held_lock::removeIfStillHeld);
  return tarnwell::runDrovan(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
