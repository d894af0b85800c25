#include "bridge/actions.h"

// Not built yet.
void PostToTeams(Json) {}
