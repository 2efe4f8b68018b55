// The reader as the Python module itex (its compiled part, itex._itex): the files are read by
// loadImgFile, as the viewer and the programs read them, and a picture's words are handed to numpy in
// the block they were read into.

#include "imgdata.h"
#include "imgdataitex.h"
#include "regularfile.h"

#include "floatfiles.h"
#include "stackrun.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// itex.Error, a subclass of OSError; set when the module is imported.
PyObject* errorType = nullptr;

QtMessageHandler earlierHandler = nullptr;

// A refusal's reason reaches Python in the exception; its debug line would only repeat it on stderr.
void dropDebugLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg)
        return;
    if (earlierHandler)
        earlierHandler(type, context, message);
}

[[noreturn]] void raiseRefusal(const QString& path, const LoadFailure& failure)
{
    // A load that failed without a reason of its own is refused as the main window would name it.
    const QString text = failure.text.isEmpty() ? QStringLiteral("Can not open ImgData") : failure.text;
    py::object error = py::reinterpret_borrow<py::object>(errorType)(text.toStdString());
    // Not OSError's filename, which would change the message into "[Errno None] None: path".
    error.attr("path") = path.toStdString();
    PyErr_SetObject(errorType, error.ptr());
    throw py::error_already_set();
}

QString pathText(const py::object& path)
{
    // str, bytes or any os.PathLike, as open() takes them; the name's bytes decoded as the programs decode
    // their arguments, so a name that is not valid UTF-8 is refused as they refuse it.
    const py::bytes name = py::module_::import("os").attr("fsencode")(path);
    return QFile::decodeName(QByteArray::fromStdString(std::string(name)));
}

// Loads one picture with the interpreter let go, so that threads read files side by side.
std::unique_ptr<ImgData> load(const QString& path, int picture, bool pixels)
{
    LoadResult result;
    {
        py::gil_scoped_release unlocked;
        if (pixels) {
            result = loadImgFile(path, picture);
        } else {
            // The header alone: the reader's own sequence, with the pixels left in the file (a kind that
            // reads its pixels with the header, as TIFF does, reads them anyway).
            const int type = nameNotValidUtf8(path) ? 2 : detectFileType(path, &result.failure);
            if (type == 2 && !result.failure.failed()) {
                result.failure = LoadFailure{LoadFailure::NameNotUtf8, "the file name is not valid UTF-8"};
                result.failure.writeLine(path);
            }
            result.img.reset(createImgData(type));
            if (result.img) {
                result.img->inMemory = false;
                result.img->fileName = path;
                result.img->loaded = result.img->loadPicture(picture);
                result.failure = result.img->failure();
                if (!result.img->loaded)
                    result.img.reset();
            }
        }
    }
    if (result.failure.reason == LoadFailure::NoSuchPicture) {
        // The programs' texts count pictures from 1; here a picture is named by its index, from 0.
        static const QRegularExpression number(QStringLiteral("^There is no picture -?\\d+ "));
        result.failure.text.replace(number, QString("There is no picture %1 ").arg(picture));
    }
    if (!result.img)
        raiseRefusal(path, result.failure);
    return std::move(result.img);
}

// The picture's words as an array that owns the reader holding them: no copy after the file's read.
py::array_t<quint16> wordsArray(std::unique_ptr<ImgData> img)
{
    const py::ssize_t rows = img->height;
    const py::ssize_t columns = img->width;
    quint16* words = const_cast<quint16*>(img->rawWords());
    ImgData* owner = img.release();
    py::capsule base(owner, [](void* p) { delete static_cast<ImgData*>(p); });
    return py::array_t<quint16>({rows, columns}, {columns * py::ssize_t(sizeof(quint16)), py::ssize_t(sizeof(quint16))},
                                words, base);
}

py::array_t<quint16> readPicture(const py::object& path, int picture)
{
    const QString name = pathText(path);
    std::unique_ptr<ImgData> img = load(name, picture, true);
    if (!img->rawWords())
        raiseRefusal(name, LoadFailure{LoadFailure::Unreadable, "Can not open ImgData"});
    return wordsArray(std::move(img));
}

// What itex.open gives: the file's first picture described from its header, every picture read on demand.
class File
{
public:
    explicit File(const py::object& pathObject)
        : name(pathText(pathObject))
    {
        std::unique_ptr<ImgData> img = load(name, 0, false);
        rows = img->height;
        columns = img->width;
        count = img->pictureCount();
        exposure = img->exposureTime;
        // The main window's property lines: a line with "=" is a key and its value, one without a title.
        const QStringList lines = img->properties();
        for (const QString& line : lines) {
            const qsizetype p = line.indexOf(u'=');
            if (p < 0)
                props.emplace_back(line.toStdString(), std::nullopt);
            else
                props.emplace_back(line.left(p).toStdString(), line.mid(p + 1).toStdString());
        }
        if (const auto* itex = dynamic_cast<const ImgDataITEX*>(img.get())) {
            for (int i = 0; i < itex->listedWords.size(); ++i) {
                const QString label = ImgDataITEX::wordLabel(i + 1);
                if (!label.isEmpty())
                    words.emplace_back(label.toStdString(), itex->listedWords[i]);
            }
        }
    }

    py::array_t<quint16> picture(int number) const
    {
        return readPicture(py::str(name.toStdString()), number);
    }

    // f[i]: counted from the end for a negative i, as a sequence is; an IndexError past either end ends
    // an iteration over the pictures.
    py::array_t<quint16> item(int number) const
    {
        if (number >= count || number < -count)
            throw py::index_error(QString("There is no picture %1 in the file (it holds %2)")
                                      .arg(number)
                                      .arg(count)
                                      .toStdString());
        return picture(number < 0 ? number + count : number);
    }

    std::string path() const { return name.toStdString(); }
    py::tuple shape() const { return py::make_tuple(rows, columns); }
    int length() const { return count; }
    double exposureTime() const { return exposure; }
    py::list properties() const
    {
        py::list list;
        for (const auto& [key, value] : props)
            list.append(py::make_tuple(key, value ? py::object(py::str(*value)) : py::object(py::none())));
        return list;
    }
    py::dict header() const
    {
        py::dict dict;
        for (const auto& [label, value] : words)
            dict[py::str(label)] = value;
        return dict;
    }
    std::string repr() const
    {
        return QString("<itex.File '%1': %2 picture(s) of %3 x %4>")
            .arg(name)
            .arg(count)
            .arg(rows)
            .arg(columns)
            .toStdString();
    }

private:
    QString name;
    int rows = 0;
    int columns = 0;
    int count = 0;
    double exposure = 1.0;
    std::vector<std::pair<std::string, std::optional<std::string>>> props;
    std::vector<std::pair<std::string, int>> words;
};

// The size of one picture without its pixels, for a stack to check before it reads anything.
py::tuple pictureShape(const py::object& path, int picture)
{
    std::unique_ptr<ImgData> img = load(pathText(path), picture, false);
    return py::make_tuple(img->height, img->width, img->pictureCount());
}

// A derived picture's values handed to numpy in the vector they were computed or read into.
py::array_t<float> floatsArray(DerivedPicture picture)
{
    const py::ssize_t rows = picture.height;
    const py::ssize_t columns = picture.width;
    auto* owner = new std::vector<float>(std::move(picture.values));
    py::capsule base(owner, [](void* p) { delete static_cast<std::vector<float>*>(p); });
    return py::array_t<float>({rows, columns}, {columns * py::ssize_t(sizeof(float)), py::ssize_t(sizeof(float))},
                              owner->data(), base);
}

[[noreturn]] void raiseText(const QString& text, const QString& path = QString())
{
    py::object error = py::reinterpret_borrow<py::object>(errorType)(text.toStdString());
    if (!path.isEmpty())
        error.attr("path") = path.toStdString();
    PyErr_SetObject(errorType, error.ptr());
    throw py::error_already_set();
}

// The frames of the files, every picture of each in order, as itexstack takes them without --pictures.
// false, with *reason as itexstack gives it, for a file whose header can not be read.
bool addPictures(const std::vector<QString>& paths, std::vector<StackInput>* into, QString* reason)
{
    for (const QString& path : paths) {
        QString why;
        const std::vector<StackInput> found = picturesOf(path, &why);
        if (found.empty()) {
            *reason = path + ": " + why;
            return false;
        }
        into->insert(into->end(), found.begin(), found.end());
    }
    return true;
}

std::vector<QString> pathTexts(const py::list& paths)
{
    std::vector<QString> names;
    for (const py::handle& p : paths)
        names.push_back(pathText(py::reinterpret_borrow<py::object>(p)));
    return names;
}

// The stack library's run, the interpreter let go while the frames are read and folded.
py::array_t<float> stackOp(const std::string& op, const py::list& paths, const py::list& darks, const py::list& flats,
                           double kappa)
{
    StackRequest request;
    if (!parseOperation(QString::fromStdString(op), &request.operation))
        throw py::value_error("unknown operation " + op + " (mean, sum, min, max or median)");
    request.kappa = kappa;
    const std::vector<QString> inputNames = pathTexts(paths);
    const std::vector<QString> darkNames = pathTexts(darks);
    const std::vector<QString> flatNames = pathTexts(flats);
    StackResult result;
    std::atomic<bool> cancel{false};
    request.cancel = &cancel;
    bool interrupted = false;
    std::exception_ptr failure;
    {
        py::gil_scoped_release unlocked;
        std::mutex m;
        std::condition_variable finished;
        bool done = false;
        std::thread run([&] {
            StackResult r;
            try {
                if (addPictures(inputNames, &request.inputs, &r.error)
                    && addPictures(darkNames, &request.darks, &r.error)
                    && addPictures(flatNames, &request.flats, &r.error))
                    r = runStack(request);
            } catch (...) {
                // Handed to the caller, as pybind11 turns it into a Python exception (MemoryError for bad_alloc).
                failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(m);
            result = std::move(r);
            done = true;
            finished.notify_one();
        });
        // A run over many frames takes long: Ctrl+C (or any signal handler that raises) ends it, as it ends
        // Python code, instead of being seen only once every frame is read.
        std::unique_lock<std::mutex> lock(m);
        while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            if (interrupted)
                continue;
            lock.unlock();
            {
                py::gil_scoped_acquire locked;
                interrupted = PyErr_CheckSignals() != 0;
            }
            if (interrupted)
                cancel = true;
            lock.lock();
        }
        lock.unlock();
        run.join();
    }
    if (interrupted)
        throw py::error_already_set();
    if (failure)
        std::rethrow_exception(failure);
    if (!result.ok)
        raiseText(result.error);
    return floatsArray(std::move(result.picture));
}

bool isFloatTiffPath(const py::object& path)
{
    const QString name = pathText(path);
    py::gil_scoped_release unlocked;
    return isFloatTiffFile(name);
}

// A float TIFF's values, its name and its provenance as compact JSON (empty when it holds none).
py::tuple readDerived(const py::object& path)
{
    const QString name = pathText(path);
    DerivedPicture picture;
    QString why;
    bool ok = false;
    {
        py::gil_scoped_release unlocked;
        ok = readFloatTiff(name, &picture, &why);
    }
    if (!ok)
        raiseText(why, name);
    const std::string provenance = picture.provenance.isEmpty()
                                       ? std::string()
                                       : QJsonDocument(picture.provenance).toJson(QJsonDocument::Compact).toStdString();
    const std::string title = picture.name.toStdString();
    return py::make_tuple(floatsArray(std::move(picture)), title, provenance);
}

} // namespace

PYBIND11_MODULE(_itex, m)
{
    m.doc() = "The ITEX viewer's reader: pictures of ITEX and TIFF files as numpy arrays";
    earlierHandler = qInstallMessageHandler(dropDebugLines);

    static py::exception<std::runtime_error> error(m, "Error", PyExc_OSError);
    errorType = error.ptr();
    error.attr("__doc__") = "A file the viewer would not load; the message is the reason it gives after \"Not loaded: \".";

    py::class_<File>(m, "File", "An image file: its first picture's size and header; every picture read on demand.")
        .def(py::init<const py::object&>(), py::arg("path"))
        .def_property_readonly("path", &File::path)
        .def_property_readonly("shape", &File::shape, "(rows, columns) of the first picture")
        .def_property_readonly("exposure_time", &File::exposureTime)
        .def_property_readonly("properties", &File::properties,
                               "The main window's property lines as (key, value); value None for a line without \"=\"")
        .def_property_readonly("header", &File::header, "The fixed-header words by their label")
        .def("picture", &File::picture, py::arg("number"), "Picture number (0 is the first) as uint16 (rows, columns)")
        .def("__getitem__", &File::item)
        .def("__len__", &File::length)
        .def("__repr__", &File::repr);

    m.def("_read", &readPicture, py::arg("path"), py::arg("picture") = 0,
          "Picture number picture of the file as a uint16 array (rows, columns), the file's words");
    m.def("_picture_shape", &pictureShape, py::arg("path"), py::arg("picture"),
          "(rows, columns, pictures in the file) of a picture, read from its header");
    m.def("_stack_op", &stackOp, py::arg("op"), py::arg("paths"), py::arg("darks"), py::arg("flats"),
          py::arg("kappa"), "The stack library's run over every picture of the files, as float32 (rows, columns)");
    m.def("_is_float_tiff", &isFloatTiffPath, py::arg("path"));
    m.def("_read_derived", &readDerived, py::arg("path"), "(values, name, provenance JSON) of a float TIFF");
}
