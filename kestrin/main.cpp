#include <string>
#include <vector>

#include "kestrin/command_line.h"

int main(int argc, char** argv) {
  return tarnwell::runKestrin(std::vector<std::string>(argv, argv + argc));
}
