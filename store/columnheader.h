#ifndef COLUMNHEADER_H
#define COLUMNHEADER_H

#include <QString>

// One column of the reading table: its title and its width weight.
class ColumnHeader
{
public:
    ColumnHeader(const QString &title, int weight) : title(title), weight(weight) {}

    QString title;
    int weight;
};

#endif // COLUMNHEADER_H
