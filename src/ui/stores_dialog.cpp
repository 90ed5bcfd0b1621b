#include "ui/stores_dialog.h"

#include "session/controller.h"
#include "sources/gnome_calendars.h"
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

namespace {

// The kinds a folder can be, in the order the box offers them: the Linux ones first.
constexpr StoreKind kFolderKinds[] = {StoreKind::Vdir, StoreKind::Ics, StoreKind::Leopard,
                                      StoreKind::Tiger, StoreKind::Panther};

QString kindCaption(StoreKind kind)
{
    switch (kind) {
    case StoreKind::Vdir:
        return u"vdir (a folder per calendar)"_s;
    case StoreKind::Ics:
        return u".ics files"_s;
    case StoreKind::Leopard:
        return u"Leopard (Library/Calendars)"_s;
    case StoreKind::Tiger:
        return u"Tiger (iCal/Sources)"_s;
    case StoreKind::Panther:
        return u"Panther (a folder of .ics)"_s;
    case StoreKind::Gnome:
        return u"GNOME calendars"_s;
    }
    return {};
}

} // namespace

StoresDialog::StoresDialog(Main& main, QWidget* parent) : QDialog(parent), m_main(main)
{
    setObjectName(u"StoresDialog"_s);
    setWindowTitle(u"Calendar Stores"_s);

    auto* intro = new QLabel(u"Dizerud lists the calendars of these folders and files, and those "
                             u"of GNOME and Evolution when added. Calendars with the same title "
                             u"are told apart by their store."_s,
                             this);
    intro->setWordWrap(true);

    StoresList = new QTreeWidget(this);
    StoresList->setObjectName(u"StoresList"_s);
    StoresList->setColumnCount(2);
    StoresList->setHeaderLabels({u"Kind"_s, u"Folder or file"_s});
    StoresList->setRootIsDecorated(false);
    StoresList->setAlternatingRowColors(true);
    StoresList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    StoresList->setMinimumSize(520, 160);

    KindBox = new QComboBox(this);
    KindBox->setObjectName(u"KindBox"_s);
    for (const StoreKind kind : kFolderKinds)
        KindBox->addItem(kindCaption(kind), static_cast<int>(kind));
    auto* kindLabel = new QLabel(u"&Kind of folder:"_s, this);
    kindLabel->setBuddy(KindBox);

    AddFolderButton = new QPushButton(u"Add &Folder…"_s, this);
    AddFolderButton->setObjectName(u"AddFolderButton"_s);
    AddFileButton = new QPushButton(u"Add .ics F&ile…"_s, this);
    AddFileButton->setObjectName(u"AddFileButton"_s);
    AddGnomeButton = new QPushButton(u"Add &GNOME Calendars"_s, this);
    AddGnomeButton->setObjectName(u"AddGnomeButton"_s);
    if (!GnomeCalendars::built())
        AddGnomeButton->setToolTip(GnomeCalendars().errorString());
    RemoveButton = new QPushButton(u"&Remove"_s, this);
    RemoveButton->setObjectName(u"RemoveButton"_s);
    CloseButton = new QPushButton(u"Close"_s, this);
    CloseButton->setObjectName(u"CloseButton"_s);
    CloseButton->setDefault(true);

    Message = new QLabel(this);
    Message->setObjectName(u"StoresMessage"_s);
    Message->setWordWrap(true);

    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(KindBox, 1);
    kindRow->addWidget(AddFolderButton);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddFileButton);
    buttons->addWidget(AddGnomeButton);
    buttons->addWidget(RemoveButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(StoresList, 1);
    layout->addLayout(kindRow);
    layout->addWidget(Message);
    layout->addLayout(buttons);

    connect(AddFolderButton, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getExistingDirectory(this, u"Add a calendar store"_s, QDir::homePath());
        if (!path.isEmpty())
            addStore(static_cast<StoreKind>(KindBox->currentData().toInt()), path);
    });
    connect(AddFileButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, u"Add a calendar file"_s,
                                                          QDir::homePath(), u"Calendars (*.ics)"_s);
        if (!path.isEmpty())
            addStore(StoreKind::Ics, path);
    });
    connect(AddGnomeButton, &QPushButton::clicked, this,
            [this] { addStore(StoreKind::Gnome, QString::fromUtf16(kGnomeStorePath)); });
    connect(RemoveButton, &QPushButton::clicked, this, &StoresDialog::removeSelected);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(StoresList, &QTreeWidget::itemSelectionChanged, this,
            [this] { RemoveButton->setEnabled(StoresList->currentItem() != nullptr); });
    showStores();
}

void StoresDialog::showStores()
{
    StoresList->clear();
    bool gnomeListed = false;
    for (const StoreLocation& store : m_main.storeSettings().configured()) {
        auto* item = new QTreeWidgetItem(StoresList, {storeKindName(store.kind), store.path});
        item->setToolTip(1, store.path);
        gnomeListed = gnomeListed || !isOnDisk(store.kind);
    }
    RemoveButton->setEnabled(false);
    AddGnomeButton->setEnabled(GnomeCalendars::built() && !gnomeListed);
}

QString StoresDialog::addStore(StoreKind kind, const QString& path)
{
    const QString problem = m_main.storeSettings().add(kind, path);
    Message->setText(problem);
    if (problem.isEmpty())
        storesChanged();
    return problem;
}

void StoresDialog::removeSelected()
{
    const QTreeWidgetItem* item = StoresList->currentItem();
    if (!item)
        return;
    m_main.storeSettings().remove(item->text(1));
    Message->clear();
    storesChanged();
}

void StoresDialog::storesChanged()
{
    showStores();
    // The calendar list and the current configuration follow at once, as on activation.
    m_main.Event_Activate();
}
