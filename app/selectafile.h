#pragma once

#include "ui_selectafile.h"

#include <QFileDialog>
#include <QFrame>
#include <QString>

// Start directory of the file dialog.
extern const QString defaultDataDir;

// The directory the file dialog starts in: preferred when it exists, else the working directory.
QString startDirectory(const QString& preferred);

// A one-row panel for choosing a file through a reused, non-modal file dialog.
class SelectAFile : public QFrame, private Ui_SelectAFile
{
    Q_OBJECT

public:
    explicit SelectAFile(QWidget* parent = nullptr);

    void setMode(int mode);
    void setPath(QString path);
    // Takes path as if it had been accepted in the dialog; a relative path is taken
    // against the working directory.
    void choose(const QString& path);
    // Shows path as the chosen file, without choosing it.
    void showFile(const QString& path);
    // The file the dialog selects when "Select" opens it: the chosen one.
    virtual QString fileOnView() const;

    int mode = 0;
    QFileDialog fileDialog;

signals:
    void fileSelected(QString fname);
    void clear();

public slots:
    void fileSelected0(QString fname);
    void clear0();
};
