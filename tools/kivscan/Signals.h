// How kivscan ends on SIGINT (Ctrl-C), SIGTERM and SIGHUP: the engine's archiver runs run in
// process groups of their own, which a terminal's Ctrl-C no longer reaches, so kivscan stops
// the engine (which kills those groups) and exits with 128 plus the signal's number.
#pragma once

namespace kivscan {

// Blocks the three signals in the calling thread, and so in every thread it starts later, and
// starts a thread that waits for them. Call before any other thread starts.
void exitOnStopSignals();

// What that thread calls before it exits: the engine's deinit while the engine runs, nullptr
// before init and once main stops the engine itself. Never both at once: a signal that arrives
// while main stops the engine waits for it.
void setEngineStop(int (*deinit)());

}  // namespace kivscan
