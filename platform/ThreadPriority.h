#pragma once

namespace oribel {

// Lowers the calling thread's scheduling priority (by 5 steps of niceness on Linux), so that
// the UI thread gets the processor first whenever it has something to do while this thread
// works in the background. Only this thread changes; a failure leaves it as it was.
void LowerThreadPriority();

} // namespace oribel
