// Long actions run on detached worker threads; the count lets a front end wait for them.
#pragma once

#include <functional>

// Starts body on a detached thread; false when no thread could be created.
bool StartDetachedWorker(std::function<void()> body);

// Workers whose body has not returned yet. Everything a worker posted is queued before it
// stops counting.
int RunningWorkers();
