#include "app/shell/halvane_run.h"
#include "platform/tool_groups.h"

int main(int argc, char** argv) {
  tarnwell::endToolsOnTermination();
  return tarnwell::runHalvane(argc, argv);
}
