#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reading/ColumnWidths.h"
#include "reading/PlaylistLoader.h"
#include "core/EntryList.h"
#include "core/PlaylistEntry.h"
#include "platform/FileIdentity.h"
#include "platform/FileWriter.h"
#include "platform/KeptText.h"

class QAction;
class QDropEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QPainter;
class QStatusBar;

namespace oribel {
class FileDialog;
class RowRemoval;
class FileProbe;
class FileOperations;
class FileWriter;
enum class FileOperationKind : int;
class PlaylistLoader;
struct LateSize;
class PlaylistModel;
class PlaylistView;
class AdvanceTable;
class TextWidths;
struct WorkControl;
struct LoadOutcome;
} // namespace oribel

class TDirForm;
class TAboutForm;

// The main window: the playlist list, the status bar with its single text, and the menu with
// every command of the program.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(const oribel::FileProbe& probe, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The two secondary windows, created after this one and kept for the run.
    void SetForms(TDirForm* dirForm, TAboutForm* aboutForm);

    // Where saves go; the real file system unless a test puts in its own.
    void SetFileWriter(const oribel::FileWriter& writer) { m_writer = &writer; }
    // What copies, moves and deletes files; the real one unless a test puts in its own.
    void SetFileOperations(const oribel::FileOperations& operations) { m_fileOperations = &operations; }

    // Components, in the order of the menu.
    QMenuBar* MainMenu = nullptr;
    QMenu* m_file = nullptr;
    QAction* file_open = nullptr;
    QAction* file_save = nullptr;
    QAction* file_saveas = nullptr;
    QAction* N5 = nullptr;
    QAction* file_exit = nullptr;
    QMenu* m_help = nullptr;
    QAction* help_about = nullptr;
    QMenu* m_mp3 = nullptr;
    QAction* mp3_play = nullptr;
    QAction* mp3_copy2dir = nullptr;
    QAction* mp3_move2dir = nullptr;
    QAction* mp3_del = nullptr;
    QMenu* m_list = nullptr;
    QAction* list_ins = nullptr;
    QAction* list_del = nullptr;
    QAction* list_delnotexist = nullptr;
    QAction* N1 = nullptr;
    QAction* list_desel = nullptr;
    QAction* list_invert = nullptr;
    QMenu* list_specins = nullptr;
    QAction* list_specins_notexist = nullptr;
    QAction* list_specins_all = nullptr;
    QAction* list_specins_none = nullptr;
    QAction* list_specins_title = nullptr;
    QAction* list_specins_path = nullptr;
    std::unique_ptr<oribel::FileDialog> OpenDialog;
    std::unique_ptr<oribel::FileDialog> SaveDialog;
    QStatusBar* sbStatus = nullptr;
    oribel::PlaylistView* lvM3U = nullptr;

    // Handlers.
    void file_openClick();
    void lvM3UMouseDown(Qt::MouseButton button);
    void lvM3UCustomDrawItem(const oribel::PlaylistView& sender, QPainter& canvas, int item,
                             bool& defaultDraw);
    void lvM3UKeyDown(int key, Qt::KeyboardModifiers shift);
    void list_insClick(QObject* sender);
    void list_delClick();
    void list_delnotexistClick();
    void mp3_playClick();
    void ReCalcTime();
    std::string IntToTime(int64_t seconds) const;
    void list_specins_notexistClick();
    void list_specins_allClick();
    void list_specins_noneClick();
    void list_specins_titleClick();
    void list_specins_pathClick();
    void file_exitClick();
    void mp3_copy2dirClick(QObject* sender);
    void help_aboutClick();
    void file_saveClick();
    void file_saveasClick();
    // Runs one file operation over `sources` (paths as the rows hold them) into the folder
    // `target`; true only when it fully succeeded.
    bool ProcessFiles(const std::vector<std::string>& sources, const QByteArray& target,
                      oribel::FileOperationKind operation);

    // Full name of the current playlist file as the user sees it (its bytes shown as the reader
    // shows text): set by "Открыть..." to the chosen file and by "Сохранить как..."; empty at
    // start. The file itself is PlaylistNativeName.
    QString PlaylistFileName;
    // The same name as the file system's bytes, which every read and write of the playlist uses.
    QByteArray PlaylistNativeName;
    // Sets both names from the file system's bytes.
    void SetPlaylistFileName(const QByteArray& nativeName);

    oribel::PlaylistModel* Model() const { return m_model; }
    const oribel::EntryList& Entries() const;

    // Reads the playlist `fileName` into the list, as "Открыть..." does once a file is chosen;
    // the open dialog offers that name next. Also reads the file named on the command line or
    // dropped on the window. Returns at once; the rows arrive while the event loop runs, and
    // ReadFinished says when the read has ended.
    // `nativeName` is the file system's bytes, as given on the command line, dropped or chosen.
    void OpenPlaylist(const QByteArray& nativeName);
    // The same for a name given as text (typed, never decoded from a file name's bytes).
    void OpenPlaylist(const QString& fileName);

    // The status bar's single text.
    QString StatusText() const;
    void SetStatusText(const QString& text);

    // True from the start of a read until its rows are all in the list and it has ended.
    bool IsReading() const { return m_loader != nullptr; }
    // True while a command's work runs off the UI thread; commands given meanwhile wait for it.
    bool IsBusy() const { return m_working; }

    // The `Tag` of a menu item (0 when it has none).
    static int Tag(const QObject* item);

Q_SIGNALS:
    // A read has ended, however it ended, after its message (if any) was closed.
    void ReadFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A file dropped on the window is read as "Открыть..." reads it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateMenu();
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption, int tag = 0,
                     const QKeySequence& shortcut = {});
    void StopReading();
    // Accepts a drag or drop of a playlist the window can read now and returns its name; refuses
    // anything else (and returns nothing).
    QByteArray TakeDrop(QDropEvent* event);
    // The advances of the list's font as it is now.
    const std::shared_ptr<oribel::AdvanceTable>& ListAdvances();
    void TakeLoadedEntries();
    // Gives rows taken with their size pending the sizes that came since.
    void FillLateSizes(const std::vector<oribel::LateSize>& late);
    void FinishReading(const oribel::LoadOutcome& outcome);
    // Widens the columns for entries whose texts have these widths: a column narrower than a
    // text becomes as wide as the text + 4; none ever narrows.
    // Notes the widths of texts taken from the read: the columns are to be at least that wide.
    void NoteWidths(const std::vector<oribel::ColumnWidths>& widths);
    // Widens the columns to the widths noted.
    void WidenColumns();
    // Tells the read in progress how wide the columns are, so that it measures only texts that
    // may widen them.
    void PublishColumnsFit();
    void ToggleMark(int row);
    // Asks for a text and marks the rows whose title, or path as shown, contains it; false when
    // cancelled.
    bool MarkContaining(bool inPath);
    // Takes the rows of `removal` out of the list, then updates the summary; `caption` names the
    // work in its progress window, should it take long.
    void RemoveFlaggedRows(const oribel::RowRemoval& removal, const QString& caption);
    // Runs `work` off the UI thread while the list stays as it is (see RunInBackground); false
    // when the user cancelled it.
    bool RunListWork(const QString& caption, oribel::WorkControl& control,
                     const std::function<void()>& work);
    // The same for work that may be left behind when cancelled (see RunAbandonable).
    bool RunAbandonableListWork(const QString& caption,
                                std::shared_ptr<oribel::WorkControl> control,
                                std::function<void()> work);
    // Takes the entries of a read that came while list work ran.
    void TakeAfterListWork();
    // For every row, whether its file is missing; nothing when the user cancelled the search.
    std::optional<std::vector<unsigned char>> FindMissingFiles();
    // Writes the list to PlaylistFileName, reporting a failure.
    void SavePlaylist();
    void ReportSave(const oribel::FileWriter::Outcome& outcome, const std::string& nativeName);
    // Takes what the read's loader knows of the file it reads, before the loader goes.
    void NoteReadIdentity();
    // Looks, off the window's thread, for the old text that a broken-off save of the playlist
    // `nativeName` kept, and offers it once found (OfferKeptText).
    void LookForKeptText(const std::string& nativeName);
    // What became of a kept text offered to the user.
    enum class KeptChoice { PutBack, Removed, Left };
    // Asks whether to put the kept text back over the playlist `nativeName`: "Да" puts it back
    // and reads the playlist again, "Нет" removes it; closing the question leaves both as they
    // are, to be asked about next time.
    KeptChoice OfferKeptText(const std::string& nativeName, const oribel::KeptText& kept);
    // The same once the window is free to ask, and only while the list is still that playlist's.
    void OfferKeptTextWhenFree(const std::string& nativeName, const oribel::KeptText& kept);

    const oribel::FileProbe& m_probe;
    const oribel::FileWriter* m_writer;
    const oribel::FileOperations* m_fileOperations;
    oribel::PlaylistModel* m_model = nullptr;
    QLabel* m_statusText = nullptr;
    std::unique_ptr<oribel::PlaylistLoader> m_loader;
    // The advances of the list's font, shared with the read's threads, which measure the texts.
    std::shared_ptr<oribel::AdvanceTable> m_advances;
    // The same made ahead, off the window's thread, as the window is made.
    std::shared_future<std::shared_ptr<oribel::AdvanceTable>> m_advancesAhead;
    // The list's font the table was made from (the one made ahead, until that is taken).
    QFont m_advancesFont;
    // Measures on the window's thread, for painting.
    std::unique_ptr<oribel::TextWidths> m_paintWidths;
    TDirForm* m_dirForm = nullptr;
    TAboutForm* m_aboutForm = nullptr;
    // The playlist file whose entries are not all in the list: its read is still running, was
    // rejected or broke off. Empty when the list holds the whole file.
    QByteArray m_incompleteName;
    // What a save must not overwrite unasked. The file read last (bytes) and, once open, what it
    // was then; the file the list was read from or last saved to and what it was then (a save
    // that finds it changed asks first); the file whose read did not take it whole and what it
    // was (a save onto it says that only the rows read will be written).
    std::string m_readName;
    std::string m_knownName;
    std::optional<oribel::FileIdentity> m_knownIdentity;
    std::string m_partialName;
    std::optional<oribel::FileIdentity> m_partialIdentity;
    bool m_shown = false;
    bool m_takeScheduled = false;
    // Entries taken from the read and not in the list yet, in the pieces the read handed them
    // over in, with their widths; m_heldCount entries in all.
    std::vector<std::vector<oribel::PlaylistEntry>> m_heldParts;
    std::vector<oribel::PartFigures> m_heldFigures;
    size_t m_heldCount = 0;
    // The widths the columns are to have for the rows read so far (0: as they are), and when
    // the columns were last widened to them.
    oribel::ColumnWidths m_wantedWidths;
    QElapsedTimer m_lastWiden;
    // Work on the list runs off the UI thread: the list must not change meanwhile.
    bool m_working = false;
    bool m_takeAfterWork = false;
    QElapsedTimer m_lastTake;
    QElapsedTimer m_lastShow; // when taken entries last went into the list
};
