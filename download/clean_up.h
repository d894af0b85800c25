// doCleanUp's worker body, callable on its own for tests.
#pragma once

#include <string>
#include <vector>

#include "bridge/emitters.h"

// Removes every listed folder (missing paths and plain files are left alone) and, when
// callbackId is not empty, answers with the list of paths visited, in order. Once the
// installer has run (installerRan), the user's download cache goes too: no partial download
// in it is needed any more.
void RunCleanUp(const PageEmitters& emit, const std::vector<std::string>& paths, const std::string& callbackId,
                bool installerRan = false);
