#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the event loop, so that the window and
// its port object are destroyed as on a close: pending output is delivered and the port's
// lock file removed.
void quitOnTerminationSignals();
