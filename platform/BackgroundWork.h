#pragma once

#include <QString>
#include <functional>
#include <memory>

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

// As RunInBackground, but once cancelled the call waits for the work only a moment
// (kBackgroundAbandonAfterMs): work held by a call that does not return (a hung network share) is
// left to end on its own, and whatever it does after that is of no account. So `work` must own or
// share everything it touches, `control` included, and the caller must drop its results when this
// returns false.
bool RunAbandonable(QWidget* owner, const QString& caption, std::shared_ptr<WorkControl> control,
                    std::function<void()> work);

// How long the work runs before the progress window shows.
inline constexpr int kBackgroundProgressAfterMs = 400;
// How long cancelled abandonable work is waited for before it is left behind.
inline constexpr int kBackgroundAbandonAfterMs = 250;

} // namespace oribel
