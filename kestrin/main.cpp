#include <string>
#include <vector>

#include "kestrin/kestrin_run.h"

int main(int argc, char** argv) {
  return tarnwell::runKestrin(std::vector<std::string>(argv, argv + argc));
}
