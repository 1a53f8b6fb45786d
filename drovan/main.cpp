#include <iostream>
#include <string>
#include <vector>

#include "drovan/drovan_run.h"

int main(int argc, char** argv) {
  return tarnwell::runDrovan(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
