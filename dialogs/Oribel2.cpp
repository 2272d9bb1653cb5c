#include "dialogs/Oribel2.h"

#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <algorithm>

#include "platform/WindowFont.h"

namespace {

// Layout at 96 pixels per inch.
constexpr QSize kClientSize(344, 351);
constexpr int kBarHeight = 29;

// The folder tree. A folder, once selected, stays selected until another one is: a click beside
// the folders or a Ctrl+click on the selected one does not leave the tree without a selection.
class FolderTree : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override
    {
        if (!index.isValid())
            return QItemSelectionModel::NoUpdate;
        QItemSelectionModel::SelectionFlags command = QTreeView::selectionCommand(index, event);
        if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
            command = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        return command;
    }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->resize(75, 25);
    // Not the window's default button, and never made one by taking the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TDirForm::TDirForm(QWidget* parent, const std::vector<oribel::TopFolder>& topFolders,
                   std::shared_ptr<const oribel::FolderCalls> calls)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DirForm"));
    setWindowTitle(QStringLiteral("Выбрать папку..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setFont(oribel::WindowFont());
    resize(kClientSize);

    pDir = new QFrame(this);
    pDir->setObjectName(QStringLiteral("pDir"));
    pDir->setFrameShape(QFrame::NoFrame);

    m_folders = new oribel::FolderModel(topFolders, this, std::move(calls));
    stvDir = new FolderTree(pDir);
    stvDir->setObjectName(QStringLiteral("stvDir"));
    stvDir->setAccessibleName(QStringLiteral("Папки"));
    stvDir->setModel(m_folders);
    stvDir->setHeaderHidden(true);
    stvDir->setIndentation(19);
    // The top folders draw no button or line of their own; their branches do.
    stvDir->setRootIsDecorated(false);
    stvDir->setSelectionMode(QAbstractItemView::SingleSelection);
    stvDir->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stvDir->setContextMenuPolicy(Qt::PreventContextMenu);
    stvDir->setUniformRowHeights(true);
    stvDir->header()->setStretchLastSection(false);
    stvDir->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    pNav = new QFrame(this);
    pNav->setObjectName(QStringLiteral("pNav"));
    pNav->setFrameShape(QFrame::NoFrame);
    bOk = MakeButton(pNav, "bOk", QStringLiteral("Выбрать"));
    bCancel = MakeButton(pNav, "bCancel", QStringLiteral("Отмена"));
    connect(bOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(bCancel, &QPushButton::clicked, this, [this] { done(2); });

    AlignPanels();
    FormResize();

    // The desktop comes first, opened one level and selected, with the focus in the tree.
    const QModelIndex desktop = m_folders->index(0, 0);
    stvDir->expand(desktop);
    m_folders->fetchMore(desktop); // whether or not the view has laid itself out yet
    stvDir->setCurrentIndex(desktop);
    stvDir->setFocus();
}

TDirForm::~TDirForm() = default;

QString TDirForm::SelectedFolderPath() const
{
    return QFile::decodeName(SelectedFolderNativePath());
}

QByteArray TDirForm::SelectedFolderNativePath() const
{
    const QModelIndexList selected = stvDir->selectionModel()->selectedRows();
    return selected.isEmpty() ? QByteArray() : m_folders->NativePath(selected.front());
}

bool TDirForm::SelectFolder(const QString& path)
{
    return SelectFolder(QFile::encodeName(path));
}

bool TDirForm::SelectFolder(const QByteArray& nativePath)
{
    const QModelIndex index = m_folders->Find(nativePath);
    if (!index.isValid())
        return false;
    for (QModelIndex branch = index.parent(); branch.isValid(); branch = branch.parent())
        stvDir->expand(branch);
    stvDir->setCurrentIndex(index);
    stvDir->scrollTo(index);
    return true;
}

void TDirForm::FormResize()
{
    bOk->move(pNav->width() - 78, 4);
    bCancel->move(pNav->width() - 156, 4);
}

// The tree panel takes the client area above the bar; the bar keeps its height at the bottom.
void TDirForm::AlignPanels()
{
    pNav->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
    pDir->setGeometry(0, 0, width(), std::max(0, height() - kBarHeight));
    stvDir->setGeometry(pDir->rect());
}

void TDirForm::reject()
{
    done(2);
}

void TDirForm::keyPressEvent(QKeyEvent* event)
{
    // No cancel button: Escape closes nothing.
    if (event->matches(QKeySequence::Cancel))
        return;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // No default button either: Enter presses only the button that has the focus, and the
        // tree passes it on here unused.
        QWidget* focused = focusWidget();
        if (focused == bOk)
            bOk->click();
        else if (focused == bCancel)
            bCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TDirForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    AlignPanels();
    FormResize();
}

void TDirForm::showEvent(QShowEvent* event)
{
    // Centred on the desktop the first time; every later showing keeps the place the window was
    // left at. Moving it here also keeps QDialog from centring it over the main window.
    if (!event->spontaneous() && !m_shownBefore) {
        m_shownBefore = true;
        const QScreen* screen = this->screen();
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}
