#pragma once

#include <QDialog>

// The folder chooser: shown modally by the file commands, hidden between uses.
class TDirForm : public QDialog {
    Q_OBJECT

public:
    explicit TDirForm(QWidget* parent = nullptr);
};
