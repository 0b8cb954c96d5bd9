#ifndef MANUAL_H
#define MANUAL_H

#include <QString>
#include <QStringList>

class QObject;

/*
 * The user manual, "Software User Manual.pdf": where it is looked for and
 * how it is opened (the desktop's default viewer).
 */
class Manual
{
public:
    // The working directory, beside the program, the installed
    // documentation folder.
    static QStringList folders();
    // The first of folders() that holds the manual; failing that, the
    // working directory's (the viewer then fails silently).
    static QString fileName();
    // Starts the viewer; failures go to the debug output only. The opener
    // process is a child of `parent` until it ends.
    static void open(QObject *parent);
};

#endif // MANUAL_H
