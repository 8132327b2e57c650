#include "remux/interrupt_watch.h"

#include <signal.h>

#include <csignal>

namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only touch a lock-free flag: it can run between any two instructions of the
// copy loop, inside the C library included.
volatile std::sig_atomic_t interruptSeen = 0;
struct sigaction previous[sizeof kWatched / sizeof kWatched[0]];

extern "C" void noteInterrupt(int) { interruptSeen = 1; }

}  // namespace

InterruptWatch::InterruptWatch() {
    interruptSeen = 0;
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep every read and write whole; the loop looks at the flag after each piece.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i) {
        ::sigaction(kWatched[i], nullptr, &previous[i]);
        // A signal the starting program chose to ignore (nohup, a background job) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) ::sigaction(kWatched[i], &action, nullptr);
    }
}

InterruptWatch::~InterruptWatch() {
    for (std::size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i)
        ::sigaction(kWatched[i], &previous[i], nullptr);
}

bool InterruptWatch::interrupted() const { return interruptSeen != 0; }
