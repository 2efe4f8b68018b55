#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class QImage;

// The rows of a grey picture that a render has left for later: the render's table of grey indices and the
// words it maps. The rows are rendered when something is about to read them (renderRows) or all at once
// (finish), with the very bytes a render of every row at once writes. The rows belong to the picture's pixel
// block as the render left it: a write into that block from outside leaves them to be rendered still, and once
// the picture holds another block (it was replaced, or a copy of it was written), nothing more is written into
// it.
class DeferredRender
{
public:
    DeferredRender();
    ~DeferredRender();

    // Takes over a render of picture (Format_Grayscale8, width × height) of words through table (65,536 grey
    // indices, copied) with no row rendered yet. The words must stay until drop(), finish() or the next start().
    void start(QImage* picture, const quint16* words, int width, int height, const uchar* table);
    // Whether rows of picture are still to be rendered: it holds the pixel block the render left them in.
    bool pendingIn(const QImage& picture) const;
    // Sets the rows left to 0, so that the picture holds nothing of what its block held before (the picture of
    // an earlier frame); their pages are given back rather than written where the block allows it.
    void blankRowsLeft(QImage* picture);
    // Renders those of rows (row numbers of the picture, any order) that are not rendered yet.
    void renderRows(QImage* picture, const std::vector<int>& rows);
    // Renders the next rows left from the top, as many as make about pixels pixels (one row at least).
    void renderNext(QImage* picture, qint64 pixels);
    // Renders every row left.
    void finish(QImage* picture);
    // Forgets the rows left, as before the words they would be read from go.
    void drop();
    int rowsLeft() const { return left; }
    // What the rows left are rendered from: the words (rows of width words, no padding) and the table.
    const quint16* sourceWords() const { return left > 0 ? words : nullptr; }
    const uchar* levels() const { return left > 0 ? table.get() : nullptr; }

private:
    void render(QImage* picture, const std::vector<int>& rows);

    const quint16* words = nullptr;
    int width = 0;
    int height = 0;
    std::unique_ptr<uchar[]> table;
    std::vector<uchar> done;
    int left = 0;
    int next = 0; // no row above it is left
    const uchar* block = nullptr; // the picture's pixels, as the last write into it left them

    DeferredRender(const DeferredRender&) = delete;
    DeferredRender& operator=(const DeferredRender&) = delete;
};
