#pragma once

#include <QList>
#include <QObject>

class ColorScaleHolder;
class ImgData;
class QImage;

// Several loaded images of one common size, rendered one at a time on request.
class ImgDatas : public QObject
{
    Q_OBJECT

public:
    explicit ImgDatas(QObject* parent = nullptr);
    ~ImgDatas() override;

    bool addFile(QString path);
    bool renderImageAt(int index, QImage* picture, ColorScaleHolder* bar);

    int width = 0;
    int height = 0;
    QList<ImgData*> images;

signals:
    void imageUpdated();

public slots:
    void clear();
    void clearImgs();
};
