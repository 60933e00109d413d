/*
 * Counts threads of the calling process by name, through Linux's /proc.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// Threads of the wave player, which names them "sound".
inline int countSoundThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        // The kernel ends comm with a newline, hence trimmed(); a thread gone since the listing
        // fails to open and is not counted.
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "sound")
            ++count;
    }
    return count;
}
