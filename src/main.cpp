// The program's entry point, which hands over to cli::Main.
#include "cli/cli.h"

int main(int argc, char** argv) { return tuvo::cli::Main(argc, argv); }
