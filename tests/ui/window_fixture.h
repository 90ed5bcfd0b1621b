#pragma once

#include "core/tick_clock.h"
#include "plist/xml_dictionary.h"
#include "session/controller.h"
#include "support/temp_home.h"
#include "ui/alert_dialog.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A started main window over a private home whose calendar store holds "Home" and "Work".
struct WindowFixture : ::testing::Test
{
    WindowFixture()
    {
        addCalendar(QStringLiteral("h.calendar"), "Home");
        addCalendar(QStringLiteral("w.calendar"), "Work");
        host = HostServices::fromEnvironment();
        window = std::make_unique<MainWindow>(host, clock);
        window->start();
    }

    void addCalendar(const QString& folder, const QByteArray& title) const
    {
        const QString dir = home.storeDir() + u'/' + folder;
        writeFile(dir + QStringLiteral("/Info.plist"),
                  "<plist version=\"1.0\"><dict><key>Title</key><string>" + title +
                      "</string></dict></plist>");
        writeFile(dir + QStringLiteral("/Events/e.ics"),
                  "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:" + title + "\nEND:VEVENT\nEND:VCALENDAR\n");
    }

    template <class T> T* control(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            ADD_FAILURE() << "no control " << name.toStdString();
        return found;
    }

    // The user picks the popup row showing text, as the popup itself reports it.
    void choose(const QString& text) const
    {
        QComboBox* popup = window->CalendarNamePopupMenu;
        const int row = popup->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        popup->setCurrentIndex(row);
        emit popup->activated(row);
    }

    // The popup's rows as shown, a separator as "-".
    QStringList popupRows() const
    {
        QStringList rows;
        const QComboBox* popup = window->CalendarNamePopupMenu;
        for (int i = 0; i < popup->count(); ++i)
            rows << (popup->itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                             QStringLiteral("separator")
                         ? QStringLiteral("-")
                         : popup->itemText(i));
        return rows;
    }

    // Answers the next alert with its OK button (okay) or Cancel.
    void answerNextAlert(bool okay) const
    {
        QTimer::singleShot(0, window.get(), [okay] {
            auto* alert = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(alert, nullptr);
            (okay ? alert->OkayButton : alert->CancelButton)->click();
        });
    }

    // The user's part in a chain of modal windows (dialogs, alerts): each step runs once the
    // active modal window is of its kind, in order. Steps left over fail the test.
    struct ModalStep
    {
        const char* className;
        std::function<void(QWidget*)> act;
    };
    void playModals(QList<ModalStep> steps)
    {
        m_modalSteps = std::move(steps);
        m_modalTimer.setInterval(5);
        QObject::connect(&m_modalTimer, &QTimer::timeout, &m_modalTimer, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A window a step has answered may still show for a moment; the next step is for
            // the next window.
            if (m_modalSteps.isEmpty() || !modal || !modal->isVisible() ||
                modal == m_answeredModal || !modal->inherits(m_modalSteps.constFirst().className))
                return;
            m_answeredModal = modal;
            // A timer does not fire again while its own slot runs, and a step may open the next
            // modal window and wait in it: the step runs from a timer of its own.
            QTimer::singleShot(0, modal,
                               [modal, act = m_modalSteps.takeFirst().act] { act(modal); });
        });
        m_modalTimer.start();
    }
    void expectModalsPlayed()
    {
        m_modalTimer.stop();
        EXPECT_TRUE(m_modalSteps.isEmpty()) << m_modalSteps.size() << " modal steps not played";
    }

    PlistDict savedPrefs() const
    {
        PlistDict saved;
        EXPECT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
        return saved;
    }

    DictPtr savedConfiguration(const QString& name) const
    {
        const DictPtr all = savedPrefs().dict(QStringLiteral("calendars"));
        return all ? all->dict(name) : nullptr;
    }

    TempHome home;
    HostServices host;
    SystemTickClock clock;
    std::unique_ptr<MainWindow> window;

private:
    QList<ModalStep> m_modalSteps;
    QPointer<QWidget> m_answeredModal;
    QTimer m_modalTimer;
};
