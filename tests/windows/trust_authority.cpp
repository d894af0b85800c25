// trust_authority CA.pem: puts the test servers' authority into the Wine prefix's root store,
// so the Windows programs trust the loopback HTTPS servers of the contract tests. Only under
// Wine: it exits with 2 on Windows itself and leaves the store alone.
#include <cstdio>

#include "tests/windows/test_authority.h"
#include "tests/windows/under_wine.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!RunningUnderWine()) return 2;
  if (!TrustTestAuthority(argv[1])) {
    std::fprintf(stderr, "trust_authority: %s not added\n", argv[1]);
    return 1;
  }
  return 0;
}
