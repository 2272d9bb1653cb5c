#pragma once

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <initializer_list>

#include "app/Oribel1.h"
#include "app/PlaylistView.h"
#include "tests/support/TestSupport.h"

namespace oribel::test {

// Shows `window` and waits until it is the active window, as the user's window would be.
inline void ShowActive(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Makes exactly `rows` the list's selection.
inline void SelectRows(PlaylistView* list, std::initializer_list<int> rows)
{
    list->selectionModel()->clearSelection();
    for (int row : rows)
        list->SelectRow(row);
}

// Reads `path` into the window and returns once the read has ended; a message box it shows is
// recorded in `box` and closed.
inline void OpenAndWait(TMainForm* window, const QString& path, SeenBox* box = nullptr)
{
    QSignalSpy finished(window, &TMainForm::ReadFinished);
    if (box != nullptr)
        CloseNextBox(box);
    window->OpenPlaylist(path);
    ASSERT_TRUE(finished.wait(20000));
}

// Chooses "Открыть..." and cancels its dialog; returns the name the dialog offered.
inline QString OfferedOpenName(TMainForm* window)
{
    QString offered;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        offered = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    window->file_open->trigger();
    return offered;
}

} // namespace oribel::test
