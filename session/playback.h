#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class ImageSession;

// Plays the pictures of the file on view one after the other at a rate. Each picture is loaded on the
// thread of the session, so it is ready when its load returns; a turn is taken only once the picture before
// is shown, and no turn is ever kept waiting behind another. In real time the picture whose time has come
// is shown, those whose time went by during a slow load skipped; frame by frame every picture is shown in
// order, each as soon as the rate allows after the one before.
class Playback : public QObject
{
    Q_OBJECT

public:
    explicit Playback(QObject* parent = nullptr);

    void setSession(ImageSession* session);
    // Pictures a second, from 0.01 to 1000.
    void setRate(double perSecond);
    double rate() const { return perSecond; }
    void setEveryFrame(bool every);
    bool everyFrame() const { return every; }
    void setLoop(bool loop);
    bool loops() const { return looping; }
    bool isPlaying() const { return playing; }

    static constexpr double lowestRate = 0.01;
    static constexpr double highestRate = 1000;

public slots:
    // From the picture on view; from the first when the last is on view and playback does not loop.
    void play();
    void pause();
    void toggle();

signals:
    void playingChanged(bool playing);

private:
    void turn();
    // Starts the count of real time again from the picture on view.
    void restartClock();
    void scheduleAt(qint64 ns);
    qint64 period() const { return qint64(1e9 / perSecond); }

    ImageSession* session = nullptr;
    QTimer timer;
    QElapsedTimer clock;
    QString file;
    double perSecond = 25;
    bool every = true;
    bool looping = false;
    bool playing = false;
    qint64 startNs = 0;   // when the clock was started
    int startPicture = 0; // the picture on view then
    int cursor = 0;       // frame by frame: the picture the latest turn showed, or tried to
    qint64 turnNs = 0;    // when the latest turn began
};
