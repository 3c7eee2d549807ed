#pragma once

#include <functional>

// Runs work on a thread of its own and returns when it has finished, while the calling thread
// runs a local event loop: a blocking request started from a window leaves the windows
// painting and serving input meanwhile. The caller guards against what that input may start
// (the same request again, a close); work must touch nothing the events touch. An exception
// raised by work is raised again here. When the application quits meanwhile, the wait goes on
// without events until work has finished.
void RunServingEvents(const std::function<void()>& work);
