#pragma once

#include "sources/store_location.h"

#include <QDialog>

class Main;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The calendar stores the calendar list is read from: shown with their kind, added (a folder of
// the chosen kind, one .ics file, or the GNOME calendars) and removed. Every change is saved at
// once and the Settings tab's list follows it.
class StoresDialog : public QDialog
{
    Q_OBJECT

public:
    StoresDialog(Main& main, QWidget* parent = nullptr);

    // What the buttons do once the user picked a path; an error text when the store was refused.
    QString addStore(StoreKind kind, const QString& path);
    void removeSelected();

    QTreeWidget* StoresList = nullptr;
    QComboBox* KindBox = nullptr;
    QPushButton* AddFolderButton = nullptr;
    QPushButton* AddFileButton = nullptr;
    QPushButton* AddGnomeButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QLabel* Message = nullptr;

private:
    void showStores();
    void storesChanged();

    Main& m_main;
};
