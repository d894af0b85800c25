// Puts the test authority (the PEM file named by the one argument) into the Wine prefix's
// machine root store, for harnesses outside Wine whose servers the program reaches by HTTPS.
#include "tests/windows/test_authority.h"

int main(int argc, char** argv) { return argc == 2 && test_authority::Trust(argv[1]) ? 0 : 1; }
