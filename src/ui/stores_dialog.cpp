/*
 * Lets the user see, add and remove the calendar stores kept in the program's store settings. The
 * constructor builds the widgets and gives each kind with an add label a button of its own; the
 * add buttons end in addStore() and Remove in removeSelected(). Both change the settings first and
 * then call storesChanged(), which refills the list from those settings and activates the main
 * object. The list is thus a view, never the place where stores are kept.
 */
#include "ui/stores_dialog.h"

#include "session/controller.h"
#include "sources/store_kind.h"
#include "sources/store_settings.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Keeps a reference to main, which must outlive the dialog. The widgets have the dialog as parent
// and are deleted with it.
StoresDialog::StoresDialog(Main& main, QWidget* parent) : QDialog(parent), m_main(main)
{
    setObjectName(u"StoresDialog"_s);
    setWindowTitle(u"Calendar Stores"_s);

    auto* intro = new QLabel(u"Dizerud lists the calendars of these folders and files, and those "
                             u"of GNOME and Evolution when added. Calendars with the same title "
                             u"are told apart by their store."_s,
                             this);
    intro->setWordWrap(true);

    storesList = new QTreeWidget(this);
    storesList->setObjectName(u"StoresList"_s);
    storesList->setColumnCount(2);
    storesList->setHeaderLabels({u"Kind"_s, u"Folder or file"_s});
    storesList->setRootIsDecorated(false);
    storesList->setAlternatingRowColors(true);
    storesList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    storesList->setMinimumSize(520, 160);

    kindBox = new QComboBox(this);
    kindBox->setObjectName(u"KindBox"_s);
    // The kinds a folder can be, in the order the factory gives them.
    for (const StoreKind* kind : storeKinds()) {
        // The caption is what the user reads; the kind's name goes along as item data, because
        // addStore() needs the name.
        if (kind->takesPath())
            kindBox->addItem(kind->caption(), kind->name());
    }
    auto* kindLabel = new QLabel(u"&Kind of folder:"_s, this);
    kindLabel->setBuddy(kindBox);

    addFolderButton = new QPushButton(u"Add &Folder…"_s, this);
    addFolderButton->setObjectName(u"AddFolderButton"_s);
    // Kinds that take a file, then those without a path, have a button of their own.
    QList<QPushButton*> kindButtons;
    // Two passes over the same kinds put the file buttons before those without a path. A kind with
    // an empty add label gets no button, so addButton() answers null for it.
    for (const bool takingPath : {true, false}) {
        for (const StoreKind* kind : storeKinds()) {
            if (kind->addLabel().isEmpty() || kind->takesPath() != takingPath)
                continue;
            auto* button = new QPushButton(kind->addLabel(), this);
            QString name = kind->name();
            name[0] = name[0].toUpper();
            // A kind "abc" without a path gives "AddAbcButton", while a kind that takes a file
            // gives "AddFileButton" whatever its name.
            button->setObjectName(takingPath ? u"AddFileButton"_s : u"Add"_s + name + u"Button"_s);
            button->setToolTip(kind->unavailable());
            // Captured by value, since the click comes long after this loop variable is gone.
            const QString kindName = kind->name();
            if (takingPath) {
                connect(button, &QPushButton::clicked, this, [this, kindName] {
                    const QString path = QFileDialog::getOpenFileName(
                        this, u"Add a calendar file"_s, QDir::homePath(), u"Calendars (*.ics)"_s);
                    if (!path.isEmpty())
                        addStore(kindName, path);
                });
            } else {
                const QString fixedPath = kind->fixedPath();
                connect(button, &QPushButton::clicked, this,
                        [this, kindName, fixedPath] { addStore(kindName, fixedPath); });
            }
            // showStores() walks this map to enable the buttons, so it must be filled before the
            // call at the end of the constructor.
            m_addButtons.insert(kindName, button);
            kindButtons.append(button);
        }
    }
    removeButton = new QPushButton(u"&Remove"_s, this);
    removeButton->setObjectName(u"RemoveButton"_s);
    closeButton = new QPushButton(u"Close"_s, this);
    closeButton->setObjectName(u"CloseButton"_s);
    closeButton->setDefault(true);

    message = new QLabel(this);
    message->setObjectName(u"StoresMessage"_s);
    message->setWordWrap(true);

    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(kindBox, 1);
    kindRow->addWidget(addFolderButton);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : kindButtons)
        buttons->addWidget(button);
    buttons->addWidget(removeButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(storesList, 1);
    layout->addLayout(kindRow);
    layout->addWidget(message);
    layout->addLayout(buttons);

    connect(addFolderButton, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getExistingDirectory(this, u"Add a calendar store"_s, QDir::homePath());
        // A cancelled dialog gives an empty path, and then nothing is added and the last message
        // stays.
        if (!path.isEmpty())
            addStore(kindBox->currentData().toString(), path);
    });
    connect(removeButton, &QPushButton::clicked, this, &StoresDialog::removeSelected);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(storesList, &QTreeWidget::itemSelectionChanged, this,
            [this] { removeButton->setEnabled(storesList->currentItem() != nullptr); });
    showStores();
}

// Rebuilds the rows from the settings and notes the kinds met on the way, which decide below which
// add buttons stay usable.
void StoresDialog::showStores()
{
    storesList->clear();
    QStringList listedKinds;
    for (const StoreLocation& store : m_main.storeSettings().configured()) {
        auto* item = new QTreeWidgetItem(storesList, {store.kind, store.path});
        item->setToolTip(1, store.path);
        listedKinds.append(store.kind);
    }
    // The new rows start without a selection, so Remove has nothing to act on until the user picks
    // one.
    removeButton->setEnabled(false);
    // A kind without a path is one store, listed once; a build that cannot read it cannot add it.
    for (auto button = m_addButtons.cbegin(); button != m_addButtons.cend(); ++button) {
        const StoreKind* kind = storeKind(button.key());
        // With a kind without a path already listed, its button goes grey; a kind that takes a
        // file stays enabled however often it is listed, as each file is another store.
        button.value()->setEnabled(kind->unavailable().isEmpty() &&
                                   (kind->takesPath() || !listedKinds.contains(kind->name())));
    }
}

// The settings decide whether the store is accepted. An empty answer means success, which also
// clears an older error from the message label; a refusal leaves the list as it was.
QString StoresDialog::addStore(const QString& kind, const QString& path)
{
    const QString problem = m_main.storeSettings().add(kind, path);
    message->setText(problem);
    if (problem.isEmpty())
        storesChanged();
    return problem;
}

void StoresDialog::removeSelected()
{
    const QTreeWidgetItem* item = storesList->currentItem();
    if (!item)
        return;
    // The path alone identifies the store, so column 1 has to show it unshortened.
    m_main.storeSettings().remove(item->text(1));
    message->clear();
    storesChanged();
}

// Runs after a successful add and after a removal. The list is refilled first, then the rest of
// the program is told.
void StoresDialog::storesChanged()
{
    showStores();
    // The calendar list and the current configuration follow at once, as on activation.
    m_main.Event_Activate();
}
