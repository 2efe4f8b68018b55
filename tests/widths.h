#pragma once

// Whether a widget shows a whole text, judged from what the widget itself does with it.

#include <QFontMetrics>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

// A line edit too narrow for its text scrolls it to keep the cursor in view: then the cursor at
// the start and the cursor at the end lie closer together than the text is wide.
inline bool showsWholeText(QLineEdit* field, const QString& text)
{
    field->setText(text);
    field->setCursorPosition(int(text.size()));
    field->grab(); // the scroll offset is worked out when the field paints
    const QRect end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    field->setCursorPosition(0);
    field->grab();
    const QRect start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int advance = QFontMetrics(field->font()).horizontalAdvance(text);
    return end.left() - start.left() >= advance;
}

// A button draws its label inside its contents rectangle.
inline bool showsWholeText(QPushButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    return contents.width() >= QFontMetrics(button->font()).horizontalAdvance(button->text());
}

// What is wrong with a row of widgets laid out in a window: a widget narrower than a layout with room
// enough makes it, or two widgets drawn over each other; empty when nothing is.
inline QString rowFault(QWidget* window, const QList<QWidget*>& row)
{
    for (int i = 0; i < row.size(); ++i) {
        const QRect a(row[i]->mapTo(window, QPoint()), row[i]->size());
        if (a.width() < QWidgetItem(row[i]).minimumSize().width())
            return row[i]->objectName() + " squeezed";
        for (int j = i + 1; j < row.size(); ++j)
            if (a.intersects(QRect(row[j]->mapTo(window, QPoint()), row[j]->size())))
                return row[i]->objectName() + " over " + row[j]->objectName();
    }
    return QString();
}
