#pragma once

#include <chrono>

namespace oribel {

// Lowers the calling thread's scheduling priority (by 5 steps of niceness on Linux), so that
// the UI thread gets the processor first whenever it has something to do while this thread
// works in the background. Only this thread changes; a failure leaves it as it was.
void LowerThreadPriority();

// Puts the calling thread in the class of bulk work at the ordinary niceness (SCHED_BATCH on
// Linux), for work the user is waiting for that runs beside the window, such as reading a
// playlist: on a busy machine it gets its fair share of the processor, as any ordinary program
// does, so the read goes on at the pace the machine allows; but its threads never take the
// processor from another thread when they wake, so the window's thread, which wakes for each
// event, still goes first whenever it has something to do. Where that class is not to be had the
// thread stays as it is. Only this thread changes.
void BulkThreadPriority();

// Asks for the calling thread, the window's, to be given the processor in short turns (a slice of
// a millisecond where the system's scheduler takes such a request): when it wakes for an event
// while other programs keep the processors busy, it is run sooner, and a long piece of its work is
// not held up for a whole turn of every other thread. Its share of the processor and its niceness
// stay as they are. Threads it starts afterwards inherit the request (Qt's pool of threads that
// share large fills with it among them, which it waits for); those that set a class of their own
// (BulkThreadPriority) drop it. Where the request is not taken, nothing changes.
void InteractiveThreadPriority();

// Counts the calling thread, until it has wholly ended, as one doing work beside the window that
// may be left to end on its own (a stopped read's): such a thread may still be about to call
// what it was given when the one who gave it has gone on, and ends with the cleaning up of what
// Qt keeps per thread.
void CountAsBackgroundThread();

// Waits at most `timeout` for every thread counted so to have ended; true when they have. For what is
// about to destroy something such threads use: a test's probe, a test program's application.
bool WaitForBackgroundThreads(std::chrono::milliseconds timeout);

} // namespace oribel
