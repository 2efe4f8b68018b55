#pragma once

#include "stackrun.h"
#include "ui_processwindow.h"

#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class ImageSession;
class QThread;

// The "Process…" window: the inputs (pictures of the file on view, files chosen, or the folder's frames from
// the one on view to one chosen), the operation with its κ, the dark and the flat; "Run" computes on a worker
// thread while the window shows the frames done, "Cancel" stops it within a frame, and the result is put on
// view in the session as the frame on view.
class ProcessWindow : public QWidget, private Ui_ProcessWindow
{
    Q_OBJECT

public:
    explicit ProcessWindow(QWidget* parent = nullptr);
    ~ProcessWindow() override;

    // The session whose file on view the inputs start from and which is handed the result.
    void attach(ImageSession* session);

    void setChosenFiles(const QStringList& paths);
    void setFolderEnd(const QString& path);
    void setDarkFiles(const QStringList& paths);
    void setFlatFiles(const QStringList& paths);
    // A folder of darks, matched to each input by exposure time; replaces dark files chosen (and they it).
    void setDarkFolder(const QString& path);
    // What Run would compute now (without progress and cancel); no inputs and *why when there are none.
    StackRequest request(QString* why = nullptr) const;
    bool isRunning() const { return running; }
    // For tests: called on the worker after each frame read, with the frames done.
    std::function<void(int done)> afterFrameForTesting;

    using Ui_ProcessWindow::AllPictures;
    using Ui_ProcessWindow::Cancel;
    using Ui_ProcessWindow::Clip;
    using Ui_ProcessWindow::FirstPicture;
    using Ui_ProcessWindow::InFiles;
    using Ui_ProcessWindow::InFolder;
    using Ui_ProcessWindow::InPictures;
    using Ui_ProcessWindow::Kappa;
    using Ui_ProcessWindow::LastPicture;
    using Ui_ProcessWindow::Operation;
    using Ui_ProcessWindow::Progress;
    using Ui_ProcessWindow::Run;
    using Ui_ProcessWindow::SavePicture;
    using Ui_ProcessWindow::StatusLbl;

public slots:
    void run();
    void cancel();

signals:
    // A run ended: its result is the frame on view (made), or it was cancelled or refused (not made).
    void finished(bool made);
    // "Save picture…" was pressed: the computed picture on view is to be saved.
    void savePictureAsked();

private:
    // The "from" and "to" fields: the pictures of the file on view, from 1, all of them for a new file.
    void showPictureRange();
    QString rangeFile;
    // What a worker hands back to the window's thread.
    using Outcome = StackResult;
    void showProgress(int done, int total);
    void ended(const std::shared_ptr<Outcome>& outcome);
    void chooseFiles(QStringList* into, QLabel* label, const QString& title);
    static QString namesText(const QStringList& paths);

    ImageSession* session = nullptr;
    QStringList chosenFiles;
    QString folderEnd;
    QStringList darkFiles;
    QString darkFolder;
    QStringList flatFiles;
    std::unique_ptr<QThread> worker;
    std::atomic<bool> cancelled{false};
    bool running = false;
    QString madeFrom;
};
