#pragma once

#include "servers/server_dialog.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The server dialog: base URL, account, password and whether the server shows calendars as web
// pages. It edits values in place and leaves its reply in values.reply; a validation problem
// closes it and asks alert (which answers 1 for "Try Again", 0 for Cancel).
class WebDavDialog : public QDialog
{
    Q_OBJECT

public:
    struct Settings
    {
        QStringList htmlHostingDomains;
        QString examplePrivateFolderUrl;
        QString examplePublicFolderUrl;
    };
    using Alert = std::function<int(const QString& message)>;

    WebDavDialog(ServerDialogValues& values, Settings settings, Alert alert,
                 QWidget* parent = nullptr);

    QLabel* StaticText1 = nullptr;
    QPlainTextEdit* URLEdit = nullptr;
    QLineEdit* AccountEdit = nullptr;
    QLineEdit* PwEdit = nullptr;
    QCheckBox* CanRenderCalCheckBox = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* CreateButton = nullptr;

public slots:
    void reject() override; // Escape and the window's close cancel, as Cancel does

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ServerDialogValues typed() const;
    void UpdateControls();
    void CreateButton_Action();

    ServerDialogValues& m_values;
    const ServerDialogValues m_opened;
    Settings m_settings;
    Alert m_alert;
};
