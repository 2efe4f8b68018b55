#pragma once

// Outputs tried against a full disk without root or a file system of their own: a file size limit
// (RLIMIT_FSIZE) in a forked child. SIGXFSZ is ignored, so a write past the limit fails with EFBIG
// instead of ending the process, as a write onto a full disk fails with ENOSPC.

#include <QByteArray>
#include <QDeadlineTimer>

#include <functional>

#include <csignal>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// In a child, before it runs anything else.
inline void limitFileSize(qint64 bytes)
{
    struct rlimit limit;
    limit.rlim_cur = rlim_t(bytes);
    limit.rlim_max = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
}

// Runs work in a forked child under a file size limit of bytes and gives back what it returned;
// "child failed" when the child did not end normally within a minute.
inline QByteArray underFileSizeLimit(qint64 bytes, const std::function<QByteArray()>& work)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "child failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        limitFileSize(bytes);
        const QByteArray out = work();
        qint64 done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(pipeEnds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray out;
    bool ended = false;
    const QDeadlineTimer deadline(60000);
    while (child > 0 && !deadline.hasExpired()) {
        struct pollfd wait = {pipeEnds[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (n <= 0) {
            ended = true;
            break;
        }
        out.append(chunk, n);
    }
    ::close(pipeEnds[0]);
    if (child <= 0)
        return "child failed";
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : QByteArray("child failed");
}
