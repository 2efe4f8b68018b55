#include "imgdispwcbar.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QSettings>
#include <QShortcut>

#include <algorithm>

namespace {

// Where the rate of playback is remembered.
const char* const rateKey = "playback/rate";

} // namespace

ImgDispWCBar::ImgDispWCBar(QWidget* parent)
    : ImgDisp(parent)
{
    Ui_ImgDispWCBar::setupUi(this);
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(CBar, 0, 1);
    connect(CBar, &ColorBar::newBar, this, &ImgDispWCBar::newBar);
    // A click or a drag on the picture takes the keys from the bar's fields.
    dispA->setFocusPolicy(Qt::ClickFocus);
    // The keys go to the picture when the window opens, not to the first box of its bottom row.
    dispA->setFocus();
    // The row below the picture is a widget of its own that is never narrower than its contents need:
    // where the window system makes the window narrower than its minimum (as it does without a window
    // manager), the row is cut off at the window's edge instead of its fields being drawn over each other.
    auto* bottomRow = new QWidget(this);
    bottomRow->setObjectName("bottomRow");
    bottomRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    bottomLayout = new QGridLayout(bottomRow);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setHorizontalSpacing(grid->horizontalSpacing());
    bottomLayout->setVerticalSpacing(grid->verticalSpacing());
    bottomLayout->setSizeConstraint(QLayout::SetMinimumSize);
    grid->addWidget(PictureFrame, 1, 0, 1, 2);
    grid->addWidget(bottomRow, 2, 0, 1, 2);
    bottomLayout->addWidget(CBar->CBarUIBase, 0, 1);
    // The series strip goes right under the picture (under it alone, not the bar), above every row below it.
    seriesStrip = new SeriesStrip(this);
    struct Placed
    {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    QList<Placed> below;
    for (int i = grid->count() - 1; i >= 0; --i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        if (row >= 1)
            below.append({grid->takeAt(i), row, column, rows, columns});
    }
    for (const Placed& p : std::as_const(below))
        grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
    grid->addWidget(seriesStrip, 1, 0);

    // The pictures of a file: shown only once a file of several is on view.
    PictureFrame->hide();
    RateField->setValue(QSettings("itexviewer", "itexviewer").value(rateKey, RateField->value()).toDouble());
    playback.setRate(RateField->value());
    playback.setEveryFrame(EveryFrame->isChecked());
    playback.setLoop(Loop->isChecked());
    connect(RateField, &QDoubleSpinBox::valueChanged, this, [this](double rate) {
        playback.setRate(rate);
        QSettings("itexviewer", "itexviewer").setValue(rateKey, rate);
    });
    connect(EveryFrame, &QCheckBox::toggled, &playback, &Playback::setEveryFrame);
    connect(Loop, &QCheckBox::toggled, &playback, &Playback::setLoop);
    connect(PlayButton, &QPushButton::clicked, &playback, &Playback::toggle);
    connect(&playback, &Playback::playingChanged, this, [this](bool playing) {
        PlayButton->setChecked(playing);
        PlayButton->setText(playing ? "Pause" : "Play");
    });
    connect(new QShortcut(Qt::Key_Space, this), &QShortcut::activated, &playback, &Playback::toggle);
    connect(PictureSlider, &QSlider::valueChanged, this, &ImgDispWCBar::choosePicture);
    connect(PictureNumber, &QSpinBox::valueChanged, this, &ImgDispWCBar::choosePicture);
    // "Pause" is as wide as "Play", so the row does not move when playback starts.
    PlayButton->setMinimumWidth(qMax(PlayButton->sizeHint().width(),
                                     PlayButton->fontMetrics().horizontalAdvance("Pause") + 16));
    setUpLook();
}

void ImgDispWCBar::setUpLook()
{
    MapBox->addItems(ColorMap::names());
    StretchBox->addItems(ColorScale::stretchNames());
    GammaSB->setEnabled(false);
    // Under the first part of the row below the picture, beside the bar's two-line panel: the row grows neither
    // wider nor higher for it while its parts are side by side; one above the other, it comes last.
    LookUI->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    bottomLayout->removeWidget(CBar->CBarUIBase);
    bottomLayout->addWidget(CBar->CBarUIBase, 0, 1, 2, 1);
    bottomLayout->addWidget(LookUI, 1, 0, Qt::AlignLeft);
    // A map is only the levels' colours: one repaint of the picture and the bar. The stretch and the
    // out-of-range levels change the levels: the bar renders anew.
    const auto applyMap = [this] {
        ColorMap map;
        map.kind = ColorMap::Kind(std::max(0, MapBox->currentIndex()));
        map.inverted = InvertedCB->isChecked();
        map.outOfRange = OutOfRangeCB->isChecked();
        setColorMap(map);
        CBar->setColorMap(map);
    };
    const auto applyStretch = [this] {
        const auto stretch = ColorScale::Stretch(std::max(0, StretchBox->currentIndex()));
        GammaSB->setEnabled(stretch == ColorScale::Gamma);
        CBar->setStretch(stretch, stretch == ColorScale::Gamma ? GammaSB->value() : 1.0);
    };
    connect(MapBox, &QComboBox::currentIndexChanged, this, applyMap);
    connect(InvertedCB, &QCheckBox::toggled, this, applyMap);
    connect(OutOfRangeCB, &QCheckBox::toggled, this, [this, applyMap](bool on) {
        applyMap();
        CBar->setOutOfRange(on);
    });
    connect(StretchBox, &QComboBox::currentIndexChanged, this, applyStretch);
    connect(GammaSB, &QDoubleSpinBox::valueChanged, this, applyStretch);
    connect(PeaksCB, &QCheckBox::toggled, this, &ImgDisp::setPeaks);
}

void ImgDispWCBar::followPictures(ImageSession* s)
{
    if (pictures)
        disconnect(pictures, nullptr, this, nullptr);
    pictures = s;
    playback.setSession(s);
    if (!s)
        return;
    connect(s, &ImageSession::pictureCountChanged, this, &ImgDispWCBar::showPictureCount);
    connect(s, &ImageSession::frameChanged, this, &ImgDispWCBar::showPictureOnView);
    showPictureCount(s->pictureCount());
    showPictureOnView();
}

void ImgDispWCBar::showPictureCount(int count)
{
    const QSignalBlocker quietSlider(PictureSlider);
    const QSignalBlocker quietNumber(PictureNumber);
    PictureSlider->setMaximum(qMax(1, count));
    PictureNumber->setMaximum(qMax(1, count));
    PictureNumber->setSuffix(QString(" / %1").arg(count));
    // Every number of the file fits the field: "120 / 120".
    const QString widest = QString("%1 / %1").arg(qMax(1, count));
    PictureNumber->setMinimumWidth(PictureNumber->fontMetrics().horizontalAdvance(widest) + 12);
    PictureFrame->setVisible(count > 1);
    if (count < 2)
        playback.pause();
    arrangeBottomRow();
}

void ImgDispWCBar::showPictureOnView()
{
    if (!pictures || pictures->pictureOnView() < 0)
        return;
    const QSignalBlocker quietSlider(PictureSlider);
    const QSignalBlocker quietNumber(PictureNumber);
    PictureSlider->setValue(pictures->pictureOnView() + 1);
    PictureNumber->setValue(pictures->pictureOnView() + 1);
}

void ImgDispWCBar::choosePicture(int number)
{
    if (!pictures || number - 1 == pictures->pictureOnView())
        return;
    // The user's choice ends playback; a picture that is not loaded puts the controls back.
    playback.pause();
    if (!pictures->showPicture(number - 1))
        showPictureOnView();
}

void ImgDispWCBar::resizeEvent(QResizeEvent* event)
{
    arrangeBottomRow();
    ImgDisp::resizeEvent(event);
}

void ImgDispWCBar::arrangeBottomRow()
{
    struct Part
    {
        int row, column, rowSpan;
        QWidget* widget;
        int width;
    };
    QList<Part> parts;
    int lookWidth = 0, lookRow = 0, lookColumn = 0;
    for (int i = 0; i < bottomLayout->count(); ++i) {
        QLayoutItem* item = bottomLayout->itemAt(i);
        if (!item->widget())
            continue;
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        bottomLayout->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (item->widget() == LookUI) {
            lookWidth = item->minimumSize().width();
            lookRow = row;
            lookColumn = column;
            continue;
        }
        parts.append({row, column, rowSpan, item->widget(), item->minimumSize().width()});
    }
    if (parts.isEmpty())
        return;
    // In the order they were put in the row, in either arrangement.
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.row + a.column < b.row + b.column; });
    int oneRow = bottomLayout->horizontalSpacing() * int(parts.size() - 1) + qMax(0, lookWidth - parts[0].width);
    int widest = lookWidth;
    for (const Part& part : std::as_const(parts)) {
        oneRow += part.width;
        widest = qMax(widest, part.width);
    }
    const QMargins margins = layout()->contentsMargins();
    const bool sideBySide = oneRow <= width() - margins.left() - margins.right();
    bool moved = false;
    for (int k = 0; k < parts.size(); ++k) {
        const int row = sideBySide ? 0 : k;
        const int column = sideBySide ? k : 0;
        const int rowSpan = sideBySide && k > 0 ? 2 : 1;
        if (parts[k].row == row && parts[k].column == column && parts[k].rowSpan == rowSpan)
            continue;
        bottomLayout->removeWidget(parts[k].widget);
        bottomLayout->addWidget(parts[k].widget, row, column, rowSpan, 1);
        moved = true;
    }
    const int lookAt = sideBySide ? 1 : int(parts.size());
    if (lookRow != lookAt || lookColumn != 0) {
        bottomLayout->removeWidget(LookUI);
        bottomLayout->addWidget(LookUI, lookAt, 0, Qt::AlignLeft);
        moved = true;
    }
    setMinimumWidth(widest + margins.left() + margins.right());
    // The window is drawn next with the row as it is now, not as it was.
    if (moved) {
        bottomLayout->activate();
        layout()->activate();
    }
}
