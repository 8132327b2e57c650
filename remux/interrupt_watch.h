// Lets a long write end cleanly when the user interrupts kordane-remux (Ctrl-C, kill, a closed
// terminal): while a watch lives, SIGINT, SIGTERM and SIGHUP only raise a flag, which the copy
// loop reads between two pieces, so the temporary file is removed and the result line printed.
#pragma once

class InterruptWatch {
public:
    // Installs the flag-raising handlers; the previous handlers come back at destruction.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // One of the three signals arrived since the watch was made.
    bool interrupted() const;
};
