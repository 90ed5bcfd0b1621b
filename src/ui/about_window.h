#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class UpdateCheck;

// The program's version next to the current one the maker's server announced, and the way to the
// maker's product page. Made for each showing and gone when closed.
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    explicit AboutWindow(UpdateCheck& updateCheck, QWidget* parent = nullptr);

    // The menu command: shows the open About window, or a new one.
    static AboutWindow* About_Action(UpdateCheck& updateCheck, QWidget* parent = nullptr);

    void DisplayVersionInfo();

    QWidget* pwCanvas = nullptr;
    QLabel* AboutText = nullptr;
    QWidget* Progress = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* ShowZozurorButton = nullptr;
    QPushButton* Close1Button = nullptr;

private:
    void ShowZozurorButton_Action();

    UpdateCheck& m_updateCheck;
};
