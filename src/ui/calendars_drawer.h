#pragma once

#include "session/configurations_drawer.h"

#include <QWidget>

class MainWindow;
class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// CalendarsDrawer: a tool window held against the left edge of the main window, following its
// moves and height, with every configuration (CalsListBox) and the calendars' event prefixes
// (CalPrefix). The rules are ConfigurationsDrawer's; this only draws and passes on clicks.
// Built after the main window has started, and destroyed before it.
class CalendarsDrawer : public QWidget, public ConfigurationsDrawerView
{
    Q_OBJECT

public:
    explicit CalendarsDrawer(MainWindow& mainWindow);
    ~CalendarsDrawer() override;

    ConfigurationsDrawer& logic() { return m_logic; }

    // Puts the drawer against the main window's left edge at its height; the main window calls
    // it when it moves or changes size.
    void followMainWindow();

    // ConfigurationsDrawerView
    void setOpen(bool open) override;
    void fitOnScreen() override;
    void setShowConfigsCaption(const QString& caption) override;
    void enableNameEdit() override;
    void showRows(const QList<DrawerRow>& rows) override;
    void showRow(int index, const DrawerRow& row) override;
    void selectRow(int index) override;
    void editNameCell(int index, const QString& text) override;
    void setRemoveEnabled(bool enabled) override;
    void setPublishAllEnabled(bool enabled) override;
    void showPrefixRows(const QList<PrefixRow>& rows) override;
    void showPrefixRow(int index, const PrefixRow& row) override;
    void editPrefixCell(int index, const QString& text) override;

    QLabel* StaticText1 = nullptr;
    QTreeWidget* CalsListBox = nullptr;
    QLabel* StaticText2 = nullptr;
    QPushButton* AddCalButton = nullptr;
    QPushButton* RemoveCalButton = nullptr;
    QPushButton* PublishAllButton = nullptr;
    QFrame* Separator1 = nullptr;
    QTreeWidget* CalPrefix = nullptr;

signals:
    // The edit of a name cell ended; queued, since the rename refills the list.
    void nameEdited(int row, const QString& edited, const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void connectControls();
    void onCalsItemChanged(QTreeWidgetItem* item, int column);
    void onPrefixItemChanged(QTreeWidgetItem* item, int column);
    // An editor closed without a change: the cell shows the row as it was.
    void editorClosed(QTreeWidget* list);
    void openEditor(QTreeWidget* list, int index, int column, const QString& text);
    // The calendar titles get their share of CalPrefix, as long as both headings stay whole.
    void fitPrefixColumns();

    MainWindow& m_mainWindow;
    ConfigurationsDrawer m_logic;
    // The list whose cell is being edited, until its change arrives or the editor closes.
    QTreeWidget* m_editing = nullptr;
};
