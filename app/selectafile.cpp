#include "selectafile.h"

#include "filedialogwatch.h"
#include "fitwidth.h"
#include "imageformat.h"

#include <QDir>
#include <QFileInfo>

const QString defaultDataDir("/home/orvanne/Data");

QString startDirectory(const QString& preferred)
{
    return QFileInfo(preferred).isDir() ? preferred : QDir::currentPath();
}

SelectAFile::SelectAFile(QWidget* parent)
    : QFrame(parent)
    , fileDialog(nullptr, QString(), QString(), QString())
{
    setupUi(this);
    fileDialog.setDirectory(startDirectory(defaultDataDir));
    // It follows the file on view, also into a folder a camera keeps writing to; hidden, it watches nothing.
    FileDialogWatch::install(&fileDialog);
    setMode(0);
    Name->setVisible(false);
    fitButtonToText(Select);
    fitButtonToText(Clear);
    // The dialog may be open behind another window; "Select" always brings it to the front.
    connect(Select, &QAbstractButton::clicked, this, [this] {
        // It opens at the file on view, not at the one picked in it last; an open dialog keeps
        // what the user has selected in it since.
        const QString onView = fileOnView();
        if (!fileDialog.isVisible() && !onView.isEmpty())
            fileDialog.selectFile(onView);
        fileDialog.show();
        fileDialog.raise();
        fileDialog.activateWindow();
    });
    connect(&fileDialog, &QFileDialog::fileSelected, this, &SelectAFile::fileSelected0);
    connect(Clear, &QAbstractButton::clicked, this, &SelectAFile::clear0);
    // A path typed into the field opens with Enter.
    connect(FilePath, &QLineEdit::returnPressed, this, [this] {
        if (!FilePath->text().isEmpty())
            choose(FilePath->text());
    });
}

void SelectAFile::setMode(int m)
{
    mode = m;
    if (m == 0) {
        fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
        fileDialog.setFileMode(QFileDialog::ExistingFile);
        fileDialog.setNameFilters(imageNameFilters() << "Any file (* *.*)");
    } else if (m == 1) {
        fileDialog.setAcceptMode(QFileDialog::AcceptSave);
        fileDialog.setFileMode(QFileDialog::AnyFile);
        fileDialog.setNameFilters({"Any file (* *.*)"});
    }
}

void SelectAFile::setPath(QString path)
{
    if (mode == 1 && !path.isEmpty())
        QDir(QString()).mkpath(path);
    FilePath->setText(path);
}

void SelectAFile::choose(const QString& path)
{
    fileSelected0(QFileInfo(path).absoluteFilePath());
}

void SelectAFile::showFile(const QString& path)
{
    setPath(path);
    Name->setText(QFileInfo(path).baseName());
}

QString SelectAFile::fileOnView() const
{
    return mode == 0 ? FilePath->text() : QString();
}

void SelectAFile::fileSelected0(QString fname)
{
    if (mode == 0)
        setPath(fname);
    else if (mode == 1) {
        // The directory of a file that exists; a name not yet written shows nothing
        // (Qt answers "." for the canonical path of a missing file).
        const QFileInfo info(fname);
        setPath(info.exists() ? info.canonicalPath() : QString());
    }
    Name->setText(QFileInfo(fname).baseName());
    emit fileSelected(fname);
}

void SelectAFile::clear0()
{
    setPath("");
    Name->setText("");
    emit clear();
}
