#pragma once

#include <QLabel>
#include <QTimer>

// A short note shown over a widget, near its top edge, for a moment. It takes no input and
// changes nothing below it.
class OverlayNote : public QLabel
{
    Q_OBJECT

public:
    explicit OverlayNote(QWidget* over);

    // Shows text, centred at the top of the widget, for about the given time.
    void showFor(const QString& text, int milliseconds = 2000);

private:
    QTimer hideLater;
};
