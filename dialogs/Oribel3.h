#pragma once

#include <QDialog>

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class TKirrScrollText;
class TKirrURLex;

// The about box: the logo, the program's name as a link to the newest version, links for writing
// to the author and to the program's page, a text scrolling in a loop, and a button that closes
// the box. Shown modally by "О программе...", hidden between uses; the scrolling is switched on
// and off by whoever shows it.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // Controls, in the order of creation: a later one lies in front of an earlier one.
    QFrame* pLogo = nullptr;
    QLabel* iLogo = nullptr;
    TKirrURLex* keuLogo = nullptr;
    TKirrURLex* kueMail = nullptr;
    TKirrURLex* kueHomepage = nullptr;
    TKirrScrollText* kstAbout = nullptr;
    QPushButton* bOk = nullptr;

    // The close box (and the window menu's Close) ends the box with result 2; "Понятно" with 1.
    void reject() override;

protected:
    // The box has no cancel button: Escape does not close it.
    void keyPressEvent(QKeyEvent* event) override;
};
