#pragma once

// Which files of a folder are opened: the folder's inotify events, read when asked.

#include <QFile>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

// The names of the folder's files opened, one for each open, while it lives.
class OpenEvents
{
public:
    explicit OpenEvents(const QString& folder)
        : watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Closes are watched too: equal events in a row would be merged into one.
        if (watch >= 0 && inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(watch);
            watch = -1;
        }
    }
    ~OpenEvents() { ::close(watch); }
    bool valid() const { return watch >= 0; }
    // The opens since the last call.
    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t got = read(watch, events, sizeof events);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && (event->mask & IN_OPEN))
                    names << QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int watch = -1;
};

