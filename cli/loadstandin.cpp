// Stand-in until the loaders keep their failure reason.
#include "imgdata.h"

// The caller owns the result. On failure it is null, the object is deleted and *reason is set; on
// success *reason stays untouched.
ImgData* loadImgData(const QString& path, QString* reason)
{
    ImgData* img = createImgData(detectFileType(path));
    if (!img) {
        *reason = "Unknown file type";
        return nullptr;
    }
    img->inMemory = true;
    img->fileName = path;
    img->loaded = img->load();
    if (!img->loaded) {
        *reason = "Can not open ImgData";
        delete img;
        return nullptr;
    }
    return img;
}
