// The Pelvorn program: hands the command line to the start-up.
#include "system/startup.h"

int main(int argc, char** argv) { return qel_main(argc, argv); }
