#ifndef TVITEMMODEL_H
#define TVITEMMODEL_H

#include <QStandardItemModel>

/*
 * The tree of measurement items. Each row carries its ItemData pointer in
 * ItemDataRole and shows that object's name, so a rename shows at once; the
 * active row (ActiveRole) is drawn bold in orange. The ItemData objects are
 * owned by the main window, not by the model.
 */
class TvItemModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Roles {
        ActiveRole = Qt::UserRole + 1,
        ItemDataRole = Qt::UserRole + 2
    };

    explicit TvItemModel(QObject *parent = nullptr);
    ~TvItemModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void editDataChanged(QModelIndex index);
};

#endif // TVITEMMODEL_H
