#ifndef TVITEMMODEL_H
#define TVITEMMODEL_H

#include <QStandardItemModel>

// The tree of measurement items.
class TvItemModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Roles {
        ActiveRole = Qt::UserRole + 1,
        ItemDataRole = Qt::UserRole + 2
    };

    explicit TvItemModel(QObject *parent = nullptr);

signals:
    void editDataChanged(const QModelIndex &index);
};

#endif // TVITEMMODEL_H
