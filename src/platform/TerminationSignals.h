#pragma once

#include <functional>

// The signals a session or a user sends to end a program (SIGTERM at logout or
// shutdown, SIGINT, SIGHUP) taken as a request to quit, so the application ends as
// Quit ends it: a save still in progress is finished first. The handler only wakes
// the event loop; `quit` runs there, in a later turn on the main thread.
namespace TerminationSignals {

// Installs the handlers once; later calls replace `quit`. Main thread only, once the
// application object exists.
void onTermination(std::function<void()> quit);

} // namespace TerminationSignals
