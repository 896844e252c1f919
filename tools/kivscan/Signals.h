// How kivscan ends on SIGINT (Ctrl-C), SIGTERM and SIGHUP: the engine's archiver runs run in
// process groups of their own, which a terminal's Ctrl-C no longer reaches, so kivscan stops
// the engine (which kills those groups) and exits with 128 plus the signal's number.
#pragma once

namespace kivscan {

// Blocks the three in the calling thread, and so in the threads it starts from now on, unless
// kivscan was started with them ignored. Call before the scanning threads start; until then a
// signal ends kivscan as it ends any program (the archiver's start-up check dies with it).
void blockStopSignals();

// From now on one of them stops the engine through deinit (which ends the archiver runs going
// on) and ends kivscan with 128 plus its number; nullptr once main stops the engine itself (a
// signal that comes meanwhile waits for it). The first call starts a thread that takes the
// signals; when none can start, they are let through again and end kivscan as they end any
// program, and the archiver runs still die with the threads that started them.
void onStopSignals(int (*deinit)());

// True from the moment one of them is taken: kivscan scans no further file and prints nothing
// more, since the scans that the stop cuts short fail for that reason alone.
bool stopRequested();

}  // namespace kivscan
