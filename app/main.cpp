#include "app/shell/halvane_run.h"

int main(int argc, char** argv) { return tarnwell::runHalvane(argc, argv); }
