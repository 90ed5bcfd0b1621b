#pragma once

#include "scan/server_scan.h"

#include <QWidget>

class Main;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The "Server Scan" window: two filters, the Update button that runs the scan, the list of the
// files found with their classification, the selected file's path, and the delete button. It
// shows what its ServerScan tells it; the scan's rules live there.
//
// Opened by the main window, which passes itself as the parent, and closed by it: Done only asks
// for that (doneClicked). The window deletes itself when closed; a scan or deletion still waiting
// then is cancelled and the window goes once the wait has returned.
class CalScanDrawer : public QWidget, public ServerScanView
{
    Q_OBJECT

public:
    static constexpr int kWidth = 663;
    static constexpr int kHeight = 431;
    static constexpr int kMinWidth = 617;
    static constexpr int kMinHeight = 400;

    CalScanDrawer(Main& main, QWidget* parent);
    ~CalScanDrawer() override;

    ServerScan& scan() { return m_scan; }

    // Refills both popups (servers and configurations may have changed meanwhile) and resets
    // them to their first rows; runs whenever the window comes to the front.
    void Event_Activate();

    // ServerScanView
    void clearRows() override;
    void addRow(const ScanRow& row) override;
    void removeRow(int id) override;
    void setStatusText(const QString& text) override;
    void setProgress(int value, int maximum) override;
    void setDeleteBusy(bool busy) override;
    void setUpdateDefault(bool isDefault) override;

    QTreeWidget* CalendarsListBox = nullptr;
    QLineEdit* PathMsg = nullptr;
    QLabel* StaticText1 = nullptr;
    QComboBox* ServersPopup = nullptr;
    QLabel* StaticText2 = nullptr;
    QComboBox* CalendarsPopup = nullptr;
    QPushButton* DeleteCalButton = nullptr;
    QProgressBar* DeleteProgress = nullptr;
    QPushButton* UpdateButton = nullptr;
    QProgressBar* ScanProgress = nullptr;
    QLabel* ScanMsg = nullptr;
    QLabel* StatusText = nullptr;
    QPushButton* DoneButton = nullptr;

signals:
    // Done was pressed: the main window's show/hide button should close the window.
    void doneClicked();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void placeControls();
    void popupChanged();
    void UpdateButton_Action();
    void closeIfPending();
    void DeleteCalButton_Action();
    void CalendarsListBox_Change();
    void headingClicked(int column);
    // Every third row light blue, the others near-white, by their place in the list.
    void paintRowBackgrounds();
    QTreeWidgetItem* itemOf(int id) const;

    Main& m_main;
    ServerScan m_scan;
    bool m_closePending = false; // closed while a wait ran: closes once the wait has returned
};
