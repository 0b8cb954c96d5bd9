#ifndef COLUMNHEADER_H
#define COLUMNHEADER_H

#include <QString>

/*
 * One column of the reading table: its translated title and its relative
 * width in exports. The main window owns the descriptors; the table model
 * and the exports only read them.
 */
class ColumnHeader
{
public:
    ColumnHeader(const QString &title, int weight) : title(title), weight(weight) {}

    QString title;
    int weight;
};

#endif // COLUMNHEADER_H
