#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/PathCompletion.h"
#include "core/PlaylistEntry.h"
#include "platform/FileIdentity.h"
#include "reading/ColumnWidths.h"
#include "reading/HandOver.h"
#include "reading/ProbePool.h"

namespace oribel {

class AdvanceTable;
class FileProbe;

// Reads a playlist file on a worker thread: parses its records in batches, while more threads
// (ProbePool) make the entries, complete their paths and probe the files' sizes side by side, as
// many as the storage serves at once; each entry is handed over in order as
// soon as it and every entry before it are made. A probe that has not returned within
// kProbePatienceMs no longer holds the entries after it back: its entry is handed over with its
// size pending (SizePending, Size holding its place in the file as a ticket), and the size follows
// as a LateSize when the probe returns. The read ends once every probe has returned. The window
// takes the entries on its own thread (Take), in batches of its choosing, so the rows appear
// progressively while the window stays live. Given a table of the list font's advances, the same
// threads measure each entry's texts, so the window widens its columns from figures instead of
// measuring on its own thread.
//
// Everything the threads touch is shared between them and the loader, so that neither stopping
// nor destroying the loader ever waits for them: a thread held by a hung share or a pipe nobody
// writes to ends on its own when the call returns, finds the read stopped and hands nothing over.
class PlaylistLoader : public QObject {
    Q_OBJECT

public:
    PlaylistLoader(std::string fileName, std::string folder, PathStyle style,
                   const FileProbe& probe, std::shared_ptr<AdvanceTable> font = nullptr,
                   QObject* parent = nullptr);
    // Stops the read and returns at once; threads still held by a call are left to end on their
    // own (the probe must outlive them: the system's probe is never destroyed).
    ~PlaylistLoader() override;

    void Start();
    // Asks the worker to stop and returns at once; entries not taken yet are dropped and no more
    // DataReady comes.
    void RequestStop();
    // True once the worker has ended.
    bool Finished() const;
    // True once the read's outcome is known: everything it gives has been handed over (the
    // worker may still be closing the file and letting its threads go).
    bool Ended() const;
    // How many entries the whole file will give, judged from its size and the records read so
    // far (judged again after 1, 2, 4, 8... batches); 0 until known.
    size_t ExpectedEntries() const;
    // Records read from the file so far: entries sure to be handed over unless the read stops.
    size_t ParsedEntries() const;
    // The file being read, as it was when it was opened; nothing until it is open.
    std::optional<FileIdentity> ReadIdentity() const;

    // Moves up to `maxCount` entries read so far into `out` (appending). Returns the outcome once
    // the read has ended and every entry and late size has been taken. With `widths`, appends the
    // widths of the entries taken there, one per entry (zeros without a font table). With `late`,
    // appends the sizes come for entries taken pending (in this call or before); without, they
    // are dropped.
    std::optional<LoadOutcome> Take(std::vector<PlaylistEntry>& out, size_t maxCount,
                                    std::vector<ColumnWidths>* widths = nullptr,
                                    std::vector<LateSize>* late = nullptr);
    // Moves every entry read so far into `parts`, in the pieces they were handed over in (each
    // appended as a vector of its own, in order, nothing copied or moved one by one), and the
    // figures of each piece likewise into `figures`. Otherwise as Take.
    std::optional<LoadOutcome> TakeParts(std::vector<std::vector<PlaylistEntry>>& parts,
                                         std::vector<PartFigures>& figures,
                                         std::vector<LateSize>* late = nullptr);

    // The columns' widths now: texts no wider need no measuring, since they would not widen
    // their column. Their widths are then handed over as 0. Set by the window as the columns
    // grow, before Start as well; until then every text is measured.
    void SetColumnsFit(const ColumnWidths& fit);

    // The most probe threads that were at work at once in this read so far.
    size_t MostProbeThreads() const;

Q_SIGNALS:
    // Entries, late sizes or the end of the read are waiting to be taken. Sent once until the
    // next Take.
    void DataReady();

private:
    // The state of the read, shared with its threads (defined in the source).
    class Reading;

    std::shared_ptr<Reading> m_reading;
    std::thread m_thread;
};

} // namespace oribel
