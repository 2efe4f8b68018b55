#include "processwindow.h"

#include "framefiles.h"
#include "imagesession.h"
#include "imgdata.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

// The pictures a file holds, from its header alone; 0 when it cannot be read.
int picturesIn(const QString& path)
{
    std::unique_ptr<ImgData> reader(createImgData(detectFileType(path)));
    if (!reader)
        return 0;
    reader->fileName = path;
    int width = 0, height = 0;
    return reader->readHeader(path, &width, &height) ? reader->pictureCount() : 0;
}

// The frame files of the folder of from, in natural order, from from to to (either way round), both included.
QStringList framesBetween(const QString& from, const QString& to)
{
    const QDir dir = QFileInfo(from).absoluteDir();
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files))
        if (isFrameName(name))
            names << name;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return naturalCompare(a, b) < 0; });
    qsizetype a = names.indexOf(QFileInfo(from).fileName());
    qsizetype b = names.indexOf(QFileInfo(to).fileName());
    if (a < 0 || b < 0 || QFileInfo(to).absoluteDir() != dir)
        return {};
    if (a > b)
        std::swap(a, b);
    QStringList out;
    for (qsizetype i = a; i <= b; ++i)
        out << dir.filePath(names[i]);
    return out;
}

// Every picture of each file, as itexstack takes them. A file whose header cannot be read stays as its first
// picture, so that the run refuses it by name with the reader's words.
std::vector<StackInput> inputsOf(const QStringList& paths)
{
    std::vector<StackInput> out;
    for (const QString& p : paths) {
        QString why;
        const std::vector<StackInput> pictures = picturesOf(p, &why);
        if (pictures.empty())
            out.push_back({p, 0});
        else
            out.insert(out.end(), pictures.begin(), pictures.end());
    }
    return out;
}

} // namespace

ProcessWindow::ProcessWindow(QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
    for (int op = int(StackOperation::Mean); op <= int(StackOperation::Median); ++op)
        Operation->addItem(operationName(StackOperation(op)));
    // No count of frames before a run has said how many it reads.
    Progress->setRange(0, 1);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    connect(Run, &QPushButton::clicked, this, &ProcessWindow::run);
    connect(Cancel, &QPushButton::clicked, this, &ProcessWindow::cancel);
    connect(SavePicture, &QPushButton::clicked, this, &ProcessWindow::savePictureAsked);
    connect(ChooseFiles, &QPushButton::clicked, this, [this] {
        chooseFiles(&chosenFiles, FilesLbl, "Inputs");
        if (!chosenFiles.isEmpty())
            InFiles->setChecked(true);
    });
    connect(ChooseEnd, &QPushButton::clicked, this, [this] {
        const QString start = session ? QFileInfo(session->fileOnView()).absolutePath() : QString();
        const QString path = QFileDialog::getOpenFileName(this, "Last frame", start);
        if (!path.isEmpty()) {
            setFolderEnd(path);
            InFolder->setChecked(true);
        }
    });
    connect(ChooseDark, &QPushButton::clicked, this, [this] { chooseFiles(&darkFiles, DarkLbl, "Dark frames"); });
    connect(ChooseFlat, &QPushButton::clicked, this, [this] { chooseFiles(&flatFiles, FlatLbl, "Flat frames"); });
    connect(ChooseDarkFolder, &QPushButton::clicked, this, [this] {
        const QString start = session ? QFileInfo(session->fileOnView()).absolutePath() : QString();
        const QString path = QFileDialog::getExistingDirectory(this, "Folder of darks", start);
        if (!path.isEmpty())
            setDarkFolder(path);
    });
    connect(NoDark, &QPushButton::clicked, this, [this] { setDarkFiles({}); });
    connect(NoFlat, &QPushButton::clicked, this, [this] { setFlatFiles({}); });
    connect(AllPictures, &QCheckBox::toggled, this, [this](bool all) {
        FirstPicture->setEnabled(!all);
        LastPicture->setEnabled(!all);
    });
    FirstPicture->setEnabled(false);
    LastPicture->setEnabled(false);
    // The clipping belongs to the mean alone.
    auto clipShown = [this] {
        const bool mean = StackOperation(Operation->currentIndex()) == StackOperation::Mean;
        Clip->setEnabled(mean);
        Kappa->setEnabled(mean && Clip->isChecked());
    };
    connect(Operation, &QComboBox::currentIndexChanged, this, clipShown);
    connect(Clip, &QCheckBox::toggled, this, clipShown);
    clipShown();
}

ProcessWindow::~ProcessWindow()
{
    // A run still going is stopped and waited for: its result has nowhere to go.
    cancelled = true;
    if (worker)
        worker->wait();
}

void ProcessWindow::attach(ImageSession* s)
{
    session = s;
    // "Save picture…" is for a computed picture on view, whoever put it there.
    connect(session, &ImageSession::frameChanged, this, [this] {
        SavePicture->setEnabled(session->derivedOnView());
        showPictureRange();
    });
    // A watched file that grew by pictures is not loaded again, only counted again.
    connect(session, &ImageSession::pictureCountChanged, this, &ProcessWindow::showPictureRange);
    connect(session, &ImageSession::cleared, this, [this] { SavePicture->setEnabled(false); });
    showPictureRange();
}

void ProcessWindow::showPictureRange()
{
    // A computed picture on view keeps the range of the file it was made from.
    if (!session || session->derivedOnView())
        return;
    const int count = std::max(1, session->pictureCount());
    const bool otherFile = session->fileOnView() != rangeFile;
    // A range up to the last picture goes on up to the last one of a file that grew.
    const bool toTheEnd = LastPicture->value() == LastPicture->maximum();
    rangeFile = session->fileOnView();
    FirstPicture->setRange(1, count);
    LastPicture->setRange(1, count);
    if (otherFile) {
        FirstPicture->setValue(1);
        LastPicture->setValue(count);
    } else if (toTheEnd) {
        LastPicture->setValue(count);
    }
}

QString ProcessWindow::namesText(const QStringList& paths)
{
    if (paths.isEmpty())
        return "none";
    const QString first = QFileInfo(paths.first()).fileName();
    return paths.size() == 1 ? first
                             : QString("%1 files, %2–%3").arg(paths.size()).arg(first, QFileInfo(paths.last()).fileName());
}

void ProcessWindow::chooseFiles(QStringList* into, QLabel* label, const QString& title)
{
    const QString start = session ? QFileInfo(session->fileOnView()).absolutePath() : QString();
    const QStringList paths = QFileDialog::getOpenFileNames(this, title, start);
    if (paths.isEmpty())
        return;
    *into = paths;
    label->setText(namesText(paths));
}

void ProcessWindow::setChosenFiles(const QStringList& paths)
{
    chosenFiles = paths;
    FilesLbl->setText(namesText(paths));
}

void ProcessWindow::setFolderEnd(const QString& path)
{
    folderEnd = path;
    FolderEndLbl->setText(path.isEmpty() ? QString("none") : QFileInfo(path).fileName());
}

void ProcessWindow::setDarkFiles(const QStringList& paths)
{
    darkFiles = paths;
    darkFolder.clear();
    DarkLbl->setText(namesText(paths));
}

void ProcessWindow::setDarkFolder(const QString& path)
{
    darkFiles.clear();
    darkFolder = path;
    DarkLbl->setText(path.isEmpty() ? QString("none")
                                    : "by exposure time from " + QDir::toNativeSeparators(QFileInfo(path).fileName()));
}

void ProcessWindow::setFlatFiles(const QStringList& paths)
{
    flatFiles = paths;
    FlatLbl->setText(namesText(paths));
}

StackRequest ProcessWindow::request(QString* why) const
{
    StackRequest r;
    QString reason;
    const QString onView = session ? session->fileOnView() : QString();
    if (InFiles->isChecked()) {
        r.inputs = inputsOf(chosenFiles);
        if (r.inputs.empty())
            reason = "No files chosen";
    } else if (InFolder->isChecked()) {
        if (onView.isEmpty() || folderEnd.isEmpty())
            reason = "No file on view or no last frame chosen";
        else if ((r.inputs = inputsOf(framesBetween(onView, folderEnd))).empty())
            reason = "The last frame chosen is no frame of the folder of the file on view";
    } else {
        const int count = onView.isEmpty() ? 0 : picturesIn(onView);
        if (count == 0) {
            reason = "No file on view";
        } else {
            // The fields count the pictures from 1, as the image window does.
            const int first = AllPictures->isChecked() ? 0 : std::clamp(FirstPicture->value() - 1, 0, count - 1);
            const int last = AllPictures->isChecked() ? count - 1 : std::clamp(LastPicture->value() - 1, 0, count - 1);
            for (int p = std::min(first, last); p <= std::max(first, last); ++p)
                r.inputs.push_back({onView, p});
        }
    }
    r.operation = StackOperation(Operation->currentIndex());
    // A kappa of 0 is the plain mean; the clipping belongs to the mean alone.
    r.kappa = r.operation == StackOperation::Mean && Clip->isChecked() ? Kappa->value() : 0;
    r.darks = inputsOf(darkFiles);
    r.darkFolder = darkFolder;
    r.flats = inputsOf(flatFiles);
    if (why)
        *why = reason;
    return r;
}

void ProcessWindow::run()
{
    if (running || !session)
        return;
    QString why;
    StackRequest r = request(&why);
    if (r.inputs.empty()) {
        StatusLbl->setText(why);
        return;
    }
    running = true;
    cancelled = false;
    madeFrom = session->fileOnView();
    if (madeFrom.isEmpty())
        madeFrom = r.inputs.front().path;
    Run->setEnabled(false);
    Cancel->setEnabled(true);
    // The run itself tells the frames in all with its first frame read.
    Progress->setRange(0, int(r.darks.size() + r.flats.size() + r.inputs.size() * (r.kappa > 0 ? 2 : 1)));
    Progress->setValue(0);
    Progress->setTextVisible(true);
    StatusLbl->setText(QString("%1 of %2 inputs…").arg(operationName(r.operation)).arg(r.inputs.size()));
    r.progress = [this](int done, int total) {
        if (afterFrameForTesting)
            afterFrameForTesting(done);
        QMetaObject::invokeMethod(this, [this, done, total] { showProgress(done, total); }, Qt::QueuedConnection);
    };
    r.cancel = &cancelled;
    auto outcome = std::make_shared<Outcome>();
    // The worker only computes; what it finds reaches the window on the window's own thread.
    worker.reset(QThread::create([r = std::move(r), outcome] { *outcome = runStack(r); }));
    connect(worker.get(), &QThread::finished, this, [this, outcome] { ended(outcome); }, Qt::QueuedConnection);
    worker->start();
}

void ProcessWindow::cancel()
{
    if (running)
        cancelled = true;
}

void ProcessWindow::showProgress(int done, int total)
{
    if (!running)
        return;
    Progress->setRange(0, total);
    Progress->setValue(done);
}

void ProcessWindow::ended(const std::shared_ptr<Outcome>& outcome)
{
    worker->wait();
    worker.reset();
    running = false;
    Run->setEnabled(true);
    Cancel->setEnabled(false);
    bool made = false;
    if (cancelled) {
        StatusLbl->setText("Cancelled: nothing made");
        Progress->setValue(0);
    } else if (!outcome->ok) {
        StatusLbl->setText("Not made: " + outcome->error);
        qDebug() << "Not processed:" << outcome->error;
    } else {
        const QString name = outcome->picture.name;
        made = session && session->showDerived(std::move(outcome->picture), madeFrom);
        StatusLbl->setText(made ? "Made: " + name : QString("Not shown: the session is closed"));
    }
    emit finished(made);
}
