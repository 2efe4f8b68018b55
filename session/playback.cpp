#include "playback.h"

#include "imagesession.h"

#include <algorithm>

Playback::Playback(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &Playback::turn);
    clock.start();
}

void Playback::setSession(ImageSession* s)
{
    pause();
    session = s;
}

void Playback::setRate(double r)
{
    perSecond = std::clamp(r, lowestRate, highestRate);
    if (playing) {
        restartClock();
        scheduleAt(every ? turnNs + period() : startNs + period());
    }
}

void Playback::setEveryFrame(bool e)
{
    every = e;
    if (playing)
        restartClock();
}

void Playback::setLoop(bool l)
{
    looping = l;
}

void Playback::toggle()
{
    if (playing)
        pause();
    else
        play();
}

void Playback::play()
{
    if (playing || !session || session->pictureCount() < 2)
        return;
    playing = true;
    file = session->fileOnView();
    emit playingChanged(true);
    const bool atEnd = session->pictureOnView() >= session->pictureCount() - 1;
    if (atEnd && !looping) {
        // From the first picture, shown now.
        if (!session->showPicture(0)) {
            pause();
            return;
        }
    }
    restartClock();
    scheduleAt(startNs + period());
}

void Playback::pause()
{
    timer.stop();
    if (!playing)
        return;
    playing = false;
    emit playingChanged(false);
}

void Playback::restartClock()
{
    startNs = clock.nsecsElapsed();
    turnNs = startNs;
    startPicture = session ? std::max(0, session->pictureOnView()) : 0;
    cursor = startPicture;
}

void Playback::scheduleAt(qint64 ns)
{
    // The timer starts after the picture before is shown, so turns never pile up behind a slow one.
    const qint64 wait = ns - clock.nsecsElapsed();
    timer.start(int(std::clamp<qint64>((wait + 999'999) / 1'000'000, 0, 1'000'000'000)));
}

void Playback::turn()
{
    if (!playing)
        return;
    // Another file chosen, or the file gone: the pictures played were those of the file before.
    if (!session || session->isClosed() || session->fileOnView() != file || session->pictureCount() < 2) {
        pause();
        return;
    }
    const int count = session->pictureCount();
    const int current = session->pictureOnView();
    turnNs = clock.nsecsElapsed();
    if (every) {
        int next = cursor + 1;
        if (next >= count) {
            if (!looping) {
                pause();
                return;
            }
            next = 0;
        }
        // A picture that does not load (its refusal written) is passed over: the next turn tries the one
        // after it, from the picture still on view.
        cursor = next;
        session->showPicture(next);
        if (next == count - 1 && !looping) {
            pause();
            return;
        }
        scheduleAt(turnNs + period());
        return;
    }
    const qint64 turnsGone = (turnNs - startNs) / period();
    qint64 due = startPicture + turnsGone;
    bool last = false;
    if (due >= count - 1) {
        if (looping) {
            due %= count;
        } else {
            due = count - 1;
            last = true;
        }
    }
    if (due != current)
        session->showPicture(int(due));
    if (last) {
        pause();
        return;
    }
    scheduleAt(startNs + (turnsGone + 1) * period());
}
