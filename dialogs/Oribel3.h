#pragma once

#include <QDialog>

// The about box: shown modally by "О программе...", hidden between uses.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);
};
