// Holding a local copy at a chosen moment, so that a test can change the
// trees there or cancel, at a point it picks rather than a time it guesses.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "ops/transfer_items.h"

// At the first `moment` of the entry `where` ("tree/sub": from the item's
// name on), the copy's thread runs `act`, then, when holding, waits until
// `release`. One gate at a time; it releases and lets go when it ends.
class CopyGate {
public:
    CopyGate(CopyMoment moment, std::string where, std::function<void()> act = {},
             bool hold = true);
    ~CopyGate();
    CopyGate(const CopyGate &) = delete;
    CopyGate &operator=(const CopyGate &) = delete;

    // Pumps the main loop until the copy reached the gate (and is held there).
    bool wait_reached(int timeout_ms = 60000);
    bool reached();
    void release();

private:
    static void seam(CopyMoment moment, const char *where, gpointer data);

    CopyMoment moment_;
    std::string where_;
    std::function<void()> act_;
    bool hold_;
    GMutex lock_;
    GCond changed_;
    bool reached_ = false;
    bool released_ = false;
};

// A file of `size` bytes that is mostly hole, with a few KiB of data at its
// start and in its middle: the copy writes it in two parts, whatever the size.
void sparse_with_data(const std::string &path, off_t size);

// Run as "--move-until-killed MOMENT WHERE SOURCE DESTINATION" (paths or
// URIs; MOMENT a CopyMoment's number), a test program moves one item as the
// worker does, and at that moment of that entry prints "held" and stops for
// good, to be killed there.
int move_until_killed(const char *moment, const char *where, const char *source,
                      const char *destination);

// The moments at which a killed-move test stops the mover, in a tree of
// "tree/a.txt" and "tree/sub/big.bin".
struct KilledMoveMoment {
    const char *label;
    CopyMoment moment;
    const char *where;
};
const std::vector<KilledMoveMoment> &killed_move_moments();
