#pragma once

#include "ui_selectafile.h"

#include <QFileDialog>
#include <QFrame>
#include <QString>

// Start directory of the file dialog.
extern const QString defaultDataDir;

// A one-row panel for choosing a file through a reused, non-modal file dialog.
class SelectAFile : public QFrame, private Ui_SelectAFile
{
    Q_OBJECT

public:
    explicit SelectAFile(QWidget* parent = nullptr);

    void setMode(int mode);
    void setPath(QString path);

    int mode = 0;
    QFileDialog fileDialog;

signals:
    void fileSelected(QString fname);
    void clear();

public slots:
    void fileSelected0(QString fname);
    void clear0();
};
