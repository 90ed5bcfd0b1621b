#pragma once

#include "servers/server_registry.h"

#include <QList>
#include <QTreeWidget>

// The server list of the Servers tab: a check column (the current configuration publishes to
// the server) and the name, which a double-click opens for renaming. Rows drawn from code block
// the signals; only the user's checks, renames and selections come out.
class ServerListWidget : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 18;
    static constexpr int kCheckColumnWidth = 22;
    static constexpr int kCheckColumn = 0;
    static constexpr int kNameColumn = 1;

    explicit ServerListWidget(QWidget* parent = nullptr);

    // Refills the list, keeping the selected server selected when it is still there.
    void showRows(const QList<ServerRow>& rows);
    QList<ServerRow> rows() const;
    // The selected row's trimmed name, empty without a selection.
    QString selectedName() const;
    // The row of name (letter case ignored), or null.
    QTreeWidgetItem* itemForName(const QString& name) const;
    // Opens the name cell of item for editing, unless the server may not be renamed.
    void beginRename(QTreeWidgetItem* item);

signals:
    void checkChanged(const QString& name, bool checked);
    // An edit of a name cell ended; the receiver answers with the name the cell is to show.
    void renameEnded(const QString& oldName, const QString& typed);
    void selectedNameChanged(const QString& name);

private:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void setName(QTreeWidgetItem& item, const QString& name);

    QString m_editedName; // the name a cell held when its edit began
};
