#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QMimeData;

// Takes files dropped anywhere on the windows it serves, their children included (so a text
// field does not take a dropped file as text). A drag that carries no local file is refused
// when it enters, so the cursor shows it. The files are announced after the drop has
// finished, in the order of the drag.
class FileDrop : public QObject
{
    Q_OBJECT

public:
    explicit FileDrop(QObject* parent = nullptr);

    void serve(QWidget* window);
    static QStringList localFiles(const QMimeData* data);

signals:
    void dropped(QStringList paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool serves(QObject* watched) const;

    QList<QPointer<QWidget>> windows;
};
