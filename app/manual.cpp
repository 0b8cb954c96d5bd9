#include "manual.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

QStringList Manual::folders()
{
    // The working directory first, as always; then beside the program (a
    // build tree, a portable copy); then where the installation puts it,
    // so the menu entry's meterdesk finds it too. The installed folder is
    // found from the program's own, wherever the install was put.
    const QString programDir = QCoreApplication::applicationDirPath();
    return { QDir::currentPath(), programDir,
             QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(MD_DOCDIR_FROM_BINDIR)) };
}

QString Manual::fileName()
{
    const QString name = QStringLiteral("Software User Manual.pdf");
    const QStringList candidates = folders();
    for (const QString &folder : candidates) {
        const QString path = QDir(folder).absoluteFilePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QDir(candidates.first()).absoluteFilePath(name);
}

void Manual::open(QObject *parent)
{
    // QDesktopServices cannot tell a failure apart, an owned process can;
    // failures stay silent for the user either way.
    auto *opener = new QProcess(parent);
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
        qDebug() << "manual viewer failed to start:" << error;
        if (error == QProcess::FailedToStart)
            opener->deleteLater();
    });
    QObject::connect(opener, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), opener,
                     [opener](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0)
                             qDebug() << "manual viewer failed with exit code" << exitCode;
                         opener->deleteLater();
                     });
    opener->start(QStringLiteral("xdg-open"), { fileName() });
}
