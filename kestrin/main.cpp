#include <string>
#include <vector>

#include "kestrin/kestrin_run.h"
#include "platform/tool_groups.h"

int main(int argc, char** argv) {
  // The daemon catches these signals itself and ends its tools through their stop tokens.
  tarnwell::endToolsOnTermination();
  return tarnwell::runKestrin(std::vector<std::string>(argv, argv + argc));
}
