#include "tools/kivscan/Signals.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kivscan {

namespace {

std::mutex gStopLock;
int (*gStop)() = nullptr;
bool gTaken = false;  // a thread takes the signals
sigset_t gSignals;
std::atomic<bool> gRequested{false};

}  // namespace

void blockStopSignals() {
    // A blocked signal is never discarded, so waiting for one kivscan was started with ignored
    // (nohup ignores SIGHUP) would undo the ignoring.
    sigemptyset(&gSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&gSignals, sig);
    }
    pthread_sigmask(SIG_BLOCK, &gSignals, nullptr);
}

void onStopSignals(int (*deinit)()) {
    std::lock_guard<std::mutex> lock(gStopLock);
    gStop = deinit;
    if (gTaken || deinit == nullptr) return;
    try {
        std::thread([] {
            int sig = 0;
            while (sigwait(&gSignals, &sig) != 0) {
            }
            gRequested.store(true);
            // Held to the end: main cannot stop the engine behind this thread's back.
            gStopLock.lock();
            if (gStop != nullptr) gStop();
            // Without the exit handlers: the scanning threads still use what they would
            // destroy. Answers still in stdout's buffer are lost, as when a signal ends a program.
            std::_Exit(128 + sig);
        }).detach();
        gTaken = true;
    } catch (...) {
        pthread_sigmask(SIG_UNBLOCK, &gSignals, nullptr);
    }
}

bool stopRequested() { return gRequested.load(); }

}  // namespace kivscan
