#pragma once

#include "sources/store_location.h"

#include <QDialog>
#include <QHash>

class Main;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The calendar stores the calendar list is read from: shown with their kind, added (a folder of
// the chosen kind, or at once with a kind's own button: one .ics file, the GNOME calendars) and
// removed. Every change is saved at
// once and the Settings tab's list follows it.
class StoresDialog : public QDialog
{
    Q_OBJECT

public:
    StoresDialog(Main& main, QWidget* parent = nullptr);

    // What the buttons do once the user picked a path; an error text when the store was refused.
    QString addStore(const QString& kind, const QString& path);
    void removeSelected();
    // The button that adds a store of kind at once (kinds that take a file or no path); null for
    // the others.
    QPushButton* addButton(const QString& kind) const { return m_addButtons.value(kind); }

    QTreeWidget* storesList = nullptr;
    QComboBox* kindBox = nullptr;
    QPushButton* addFolderButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* message = nullptr;

private:
    void showStores();
    void storesChanged();

    Main& m_main;
    QHash<QString, QPushButton*> m_addButtons; // by kind name
};
