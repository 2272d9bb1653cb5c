#pragma once

#include <QString>
#include <functional>

#include "core/Parallel.h"

class QWidget;

namespace oribel {

// Runs `work` on a worker thread and returns once it has ended. Meanwhile the UI thread's event
// loop keeps running, so the windows repaint and timers fire. For the first moments user input
// waits in the queue; should the work take longer, a modal progress window owned by `owner`
// takes over: object name "BackgroundWork", captioned `caption`, a bar "pbProgress" following
// control.Done of control.Total, and "Отмена" ("bCancel"; Escape and the close box too), which
// sets control.Cancelled for the work to see. Returns false when the work was cancelled.
bool RunInBackground(QWidget* owner, const QString& caption, WorkControl& control,
                     const std::function<void()>& work);

// How long the work runs before the progress window shows.
inline constexpr int kBackgroundProgressAfterMs = 400;

} // namespace oribel
