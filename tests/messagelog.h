#pragma once

// Collects the debug lines written while it lives, so tests can compare them exactly.

#include <QStringList>
#include <QtGlobal>

class MessageLog
{
public:
    MessageLog()
    {
        current() = this;
        previous = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }

    QStringList lines;
    bool sawContext = false; // a line came with a file, line or function

private:
    static MessageLog*& current()
    {
        static MessageLog* log = nullptr;
        return log;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (current() && type == QtDebugMsg) {
            current()->lines.append(text);
            current()->sawContext |= context.file || context.line || context.function;
        }
    }
    QtMessageHandler previous = nullptr;
};
