#include "fitwidth.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include <cmath>

namespace {

// QLineEdit keeps this margin between its contents rectangle and the text on either side.
const int lineEditTextMargin = 2;
// QLineEdit scrolls once the text and the cursor after it are wider than its text area.
const int cursorWidth = 1;

int textAdvance(const QWidget* w, const QString& text)
{
    return int(std::ceil(QFontMetricsF(w->font()).horizontalAdvance(text)));
}

void lift(QWidget* w, int width)
{
    w->setMinimumWidth(qMax(w->minimumWidth(), width));
    if (w->maximumWidth() < w->minimumWidth())
        w->setMaximumWidth(w->minimumWidth());
}

} // namespace

const QString longestDoubleText = QString::number(-1.2345678e308, 'g', 6);
const QString longestIntText = QString::number(double(-2147483647 - 1), 'g', 6);

int lineEditWidthFor(const QLineEdit* field, const QString& text)
{
    const QMargins textMargins = field->textMargins();
    const QMargins contents = field->contentsMargins();
    const int inner = textAdvance(field, text) + cursorWidth + 2 * lineEditTextMargin + textMargins.left()
        + textMargins.right() + contents.left() + contents.right();
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (field->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    opt.features = QStyleOptionFrame::None;
    const QSize size = field->style()->sizeFromContents(QStyle::CT_LineEdit, &opt,
                                                         QSize(inner, field->fontMetrics().height()), field);
    return size.width();
}

void fitLineEditTo(QLineEdit* field, const QString& longest)
{
    lift(field, lineEditWidthFor(field, longest));
}

int buttonWidthFor(const QPushButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    // The label is drawn inside the button's contents rectangle: the width less the frame on each side.
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, button);
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, button);
    return textAdvance(button, button->text()) + 2 * frame + margin;
}

void fitButtonToText(QPushButton* button)
{
    lift(button, buttonWidthFor(button));
}
