#pragma once

#include <chrono>

namespace oribel {

// Lowers the calling thread's scheduling priority (by 5 steps of niceness on Linux), so that
// the UI thread gets the processor first whenever it has something to do while this thread
// works in the background. Only this thread changes; a failure leaves it as it was.
void LowerThreadPriority();

// Makes the calling thread run only on processor time that no ordinary thread wants (the idle
// scheduling class on Linux), for work done while the window is in use, such as reading a
// playlist: whenever the window's thread, or the helper threads Qt paints with, have something to
// do, they get the processor at once instead of waiting for this thread's turn to end. Where that
// class is not to be had, the priority is lowered as LowerThreadPriority does. Only this thread
// changes.
void IdleThreadPriority();

// Counts the calling thread, until it has wholly ended, as one doing work beside the window that
// may be left to end on its own (a stopped read's): such a thread may still be about to call
// what it was given when the one who gave it has gone on, and ends with the cleaning up of what
// Qt keeps per thread.
void CountAsBackgroundThread();

// Waits at most `timeout` for every thread counted so to have ended; true when they have. For what is
// about to destroy something such threads use: a test's probe, a test program's application.
bool WaitForBackgroundThreads(std::chrono::milliseconds timeout);

} // namespace oribel
