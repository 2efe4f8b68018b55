/*
 * A hidden child label that showFor() sizes, places and raises, until a single-shot timer hides
 * it.
 */
#include "overlaynote.h"

OverlayNote::OverlayNote(QWidget* over)
    : QLabel(over)
{
    setObjectName("overlayNote");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setStyleSheet("QLabel { background: rgba(0, 0, 0, 170); color: white; padding: 4px 10px; border-radius: 4px; }");
    hide();
    hideLater.setSingleShot(true);
    connect(&hideLater, &QTimer::timeout, this, &QWidget::hide);
}

void OverlayNote::showFor(const QString& text, int milliseconds)
{
    setText(text);
    // Comes before move(), which centres by the new width().
    adjustSize();
    const QWidget* area = parentWidget();
    move(qMax(0, (area->width() - width()) / 2), qMin(12, qMax(0, area->height() - height())));
    raise();
    show();
    // Restarts a running timer, so a newer note gets its full time.
    hideLater.start(milliseconds);
}
