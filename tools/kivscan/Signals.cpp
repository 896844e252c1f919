#include "tools/kivscan/Signals.h"

#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace kivscan {

namespace {

std::mutex gStopLock;
int (*gStop)() = nullptr;

// The three, less those kivscan was started with ignored (nohup ignores SIGHUP): a blocked
// signal is never discarded, so waiting for an ignored one would undo the ignoring.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    return set;
}

}  // namespace

void exitOnStopSignals() {
    const sigset_t set = stopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    try {
        std::thread([set] {
            int sig = 0;
            while (sigwait(&set, &sig) != 0) {
            }
            // Held to the end: main cannot start or stop the engine behind this thread's back.
            gStopLock.lock();
            if (gStop != nullptr) gStop();
            // Without running the exit handlers: the scanning threads still use what they
            // would destroy. Answers still in stdout's buffer are lost, as when the signal
            // itself ends a program.
            std::_Exit(128 + sig);
        }).detach();
    } catch (...) {
        // No thread: the signals end kivscan as they end any program; the archiver runs still
        // die with the threads that started them.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

void setEngineStop(int (*deinit)()) {
    std::lock_guard<std::mutex> lock(gStopLock);
    gStop = deinit;
}

}  // namespace kivscan
