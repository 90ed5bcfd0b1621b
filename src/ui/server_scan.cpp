#include "ui/server_scan.h"

#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "session/controller.h"
#include "ui/text_room.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStatusColumn = 3;
constexpr int kDateColumn = 4;
constexpr int kIdRole = Qt::UserRole + 1; // column 0: the scan's row id
const QColor kBandColour(230, 230, 255);
const QColor kRowColour(250, 250, 250);

// Sorts the date column by the seconds in its tag (0 for no date), every other column by text.
class ScanItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column != kDateColumn)
            return QTreeWidgetItem::operator<(other);
        return data(kDateColumn, Qt::UserRole).toDouble() <
               other.data(kDateColumn, Qt::UserRole).toDouble();
    }
};

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

} // namespace

CalScanDrawer::CalScanDrawer(Main& main, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint),
      m_main(main), m_scan(main.scanParts())
{
    setObjectName(u"CalScanDrawer"_s);
    setWindowTitle(u"Server Scan"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kWidth, kHeight);
    buildControls();
    m_scan.setView(this);

    // Event_Open
    DeleteCalButton->setEnabled(false);
    StatusText->clear();
    ScanMsg->clear();
    PathMsg->clear();
    Event_Activate();
}

CalScanDrawer::~CalScanDrawer()
{
    m_scan.setView(nullptr);
}

void CalScanDrawer::buildControls()
{
    CalendarsListBox = new QTreeWidget(this);
    CalendarsListBox->setObjectName(u"CalendarsListBox"_s);
    CalendarsListBox->setColumnCount(5);
    CalendarsListBox->setHeaderLabels(
        {u"Server"_s, u"Calendar"_s, u"Source"_s, u"Status"_s, u"Modification Date"_s});
    CalendarsListBox->setRootIsDecorated(false);
    CalendarsListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    CalendarsListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CalendarsListBox->setDragDropMode(QAbstractItemView::InternalMove);
    CalendarsListBox->header()->setSectionsClickable(true);
    CalendarsListBox->header()->setStretchLastSection(true);
    for (int column = 0; column < kDateColumn; ++column)
        CalendarsListBox->headerItem()->setTextAlignment(column, Qt::AlignCenter);

    PathMsg = new QLineEdit(u"Path:"_s, this);
    PathMsg->setObjectName(u"PathMsg"_s);
    PathMsg->setReadOnly(true);
    PathMsg->setFrame(false);
    QPalette pathPalette = PathMsg->palette();
    pathPalette.setColor(QPalette::Base, fitBackground(QColor(230, 230, 230), pathPalette));
    PathMsg->setPalette(pathPalette);

    StaticText1 = makeLabel(u"StaticText1"_s, u"Servers:"_s, this);
    ServersPopup = new QComboBox(this);
    ServersPopup->setObjectName(u"ServersPopup"_s);
    StaticText2 = makeLabel(u"StaticText2"_s, u"Calendars:"_s, this);
    CalendarsPopup = new QComboBox(this);
    CalendarsPopup->setObjectName(u"CalendarsPopup"_s);

    DeleteCalButton = makeButton(u"DeleteCalButton"_s, u"&Delete from Server"_s, this);
    QFont small = DeleteCalButton->font();
    small.setPointSize(10);
    DeleteCalButton->setFont(small);
    DeleteProgress = new QProgressBar(this);
    DeleteProgress->setObjectName(u"DeleteProgress"_s);
    DeleteProgress->setRange(0, 0); // busy
    DeleteProgress->setTextVisible(false);
    DeleteProgress->hide();

    UpdateButton = makeButton(u"UpdateButton"_s, u"&Update"_s, this);
    ScanProgress = new QProgressBar(this);
    ScanProgress->setObjectName(u"ScanProgress"_s);
    ScanProgress->setRange(0, 100);
    ScanProgress->setValue(0);
    ScanProgress->setTextVisible(false);
    ScanMsg = makeLabel(u"ScanMsg"_s, QString(), this);
    ScanMsg->setWordWrap(true);

    StatusText = makeLabel(u"StatusText"_s, QString(), this);
    makeMuted(*StatusText);
    DoneButton = makeButton(u"DoneButton"_s, u"D&one"_s, this);

    connect(ServersPopup, &QComboBox::activated, this, [this] { popupChanged(); });
    connect(CalendarsPopup, &QComboBox::activated, this, [this] { popupChanged(); });
    connect(UpdateButton, &QPushButton::clicked, this, [this] { UpdateButton_Action(); });
    connect(DeleteCalButton, &QPushButton::clicked, this, [this] { DeleteCalButton_Action(); });
    connect(DoneButton, &QPushButton::clicked, this, &CalScanDrawer::doneClicked);
    connect(CalendarsListBox, &QTreeWidget::itemSelectionChanged, this,
            [this] { CalendarsListBox_Change(); });
    connect(CalendarsListBox->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { headingClicked(column); });
    placeControls();
}

// The places of a 663 × 431 window; the list grows with the window, the rest keeps to the
// bottom edge, and Done to the bottom right corner.
void CalScanDrawer::placeControls()
{
    // A larger font gets the room its captions need: wider captions push what is right of them
    // along, taller rows take their height from the list.
    const auto wide = [](const QWidget& widget, const QString& text, int designed) {
        return std::max(designed, widget.fontMetrics().horizontalAdvance(text) + 8);
    };
    const auto high = [](const QWidget& widget, int designed) {
        return std::max(designed, widget.fontMetrics().height() + 6);
    };
    const int rowHigh = std::max(
        {high(*StaticText1, 20), high(*DeleteCalButton, 16), ServersPopup->sizeHint().height()});
    const int buttonHigh = std::max(high(*UpdateButton, 20), high(*DoneButton, 20));
    const int grown = (rowHigh - 20) + 2 * (buttonHigh - 20);
    const int dx = width() - kWidth;
    const int dy = height() - kHeight - grown;
    CalendarsListBox->setGeometry(20, 14, 623 + dx, 291 + dy);
    PathMsg->setGeometry(21, 308 + dy, 621 + dx, 22);
    int x = 21;
    const int serversWide = wide(*StaticText1, StaticText1->text(), 49);
    StaticText1->setGeometry(x, 337 + dy, serversWide, rowHigh);
    x = std::max(82, x + serversWide + 6);
    ServersPopup->setGeometry(x, 337 + dy, 131, rowHigh);
    x = std::max(237, x + 131 + 24);
    const int calendarsWide = wide(*StaticText2, StaticText2->text(), 61);
    StaticText2->setGeometry(x, 337 + dy, calendarsWide, rowHigh);
    x += calendarsWide + 5;
    CalendarsPopup->setGeometry(x, 337 + dy, 131, rowHigh);
    x = std::max(477, x + 131 + 43);
    // Wide enough for the longer caption; the busy indicator keeps its distance.
    int deleteWidth = 119;
    for (const QString& caption : {u"Delete from server"_s, u"Delete local file"_s})
        deleteWidth = std::max(deleteWidth, wide(*DeleteCalButton, caption, 0) + 8);
    const int deleteHigh = high(*DeleteCalButton, 16);
    DeleteCalButton->setGeometry(x, 337 + dy, deleteWidth, deleteHigh);
    DeleteProgress->setGeometry(x + deleteWidth + 12, 337 + dy, 16, 16);
    const int below = 337 + dy + rowHigh + 12;
    const int updateWide =
        std::max(wide(*UpdateButton, u"Update"_s, 69), wide(*UpdateButton, u"Cancel"_s, 69) + 8);
    UpdateButton->setGeometry(20, below, updateWide, buttonHigh);
    const int progressLeft = std::max(101, 20 + updateWide + 12);
    ScanProgress->setGeometry(progressLeft, below + 5, 112, 12);
    // Two lines of the note about deletions, however tall the font draws them.
    ScanMsg->setGeometry(237, below, 318,
                         std::max(31, 2 * ScanMsg->fontMetrics().lineSpacing() + 4));
    StatusText->setGeometry(progressLeft, below + 22 + (buttonHigh - 20), 271,
                            high(*StatusText, 20));
    const int doneWide = wide(*DoneButton, DoneButton->text(), 69);
    DoneButton->setGeometry(642 + dx - doneWide, below + 22 + (buttonHigh - 20), doneWide,
                            buttonHigh);

    // "15%, 15%, 20%, 90, *". The viewport is only laid out once the list has seen its resize
    // event, which a hidden window has not had yet: the width comes from the list's own place,
    // less its frame and the scroll bar that is always there.
    const int listWidth = CalendarsListBox->contentsRect().width() -
                          CalendarsListBox->verticalScrollBar()->sizeHint().width();
    QHeaderView* header = CalendarsListBox->header();
    header->resizeSection(0, listWidth * 15 / 100);
    header->resizeSection(1, listWidth * 15 / 100);
    header->resizeSection(2, listWidth * 20 / 100);
    // The longest status must not be cut off by a wider font.
    const int statusWidth =
        CalendarsListBox->fontMetrics().horizontalAdvance(u"Manual - stale"_s) + 16;
    header->resizeSection(3, std::max(90, statusWidth));
}

void CalScanDrawer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

void CalScanDrawer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Event_Activate();
}

void CalScanDrawer::closeEvent(QCloseEvent* event)
{
    // A scan or deletion waits in a nested event loop with this window's sockets on the stack; a
    // deferred delete would run inside that loop. So the wait is cancelled and the window only
    // hidden; it closes for good once control is back out of the wait.
    if (m_scan.busy()) {
        m_scan.cancel();
        m_closePending = true;
        hide();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void CalScanDrawer::closeIfPending()
{
    if (m_closePending)
        close();
}

void CalScanDrawer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_scan.busy()) {
        m_scan.cancel();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        UpdateButton->isDefault()) {
        UpdateButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CalScanDrawer::Event_Activate()
{
    setUpdateDefault(true);
    ScanProgress->setValue(0);
    const DictPtr servers = m_main.preferences().g_preferencesDict->dict(PrefKey::kServers);
    ServersPopup->clear();
    ServersPopup->addItems({ServerScan::kAllServers, ServerScan::kLocalFiles});
    if (servers)
        ServersPopup->addItems(Preferences::Keys(*servers));
    ServersPopup->setCurrentIndex(0);
    const DictPtr calendars = m_main.current().g_calendarsDict;
    CalendarsPopup->clear();
    CalendarsPopup->addItem(ServerScan::kAllCalendars);
    if (calendars)
        CalendarsPopup->addItems(Preferences::Keys(*calendars));
    CalendarsPopup->setCurrentIndex(0);
}

void CalScanDrawer::popupChanged()
{
    setUpdateDefault(true);
    ScanProgress->setValue(0);
}

void CalScanDrawer::UpdateButton_Action()
{
    // While a scan waits, the same button stops it.
    if (m_scan.busy()) {
        m_scan.cancel();
        return;
    }
    UpdateButton->setText(u"&Cancel"_s);
    m_scan.UpdateButton_Action({ServersPopup->currentText(), CalendarsPopup->currentText()});
    UpdateButton->setText(u"&Update"_s);
    closeIfPending();
}

void CalScanDrawer::DeleteCalButton_Action()
{
    DeleteCalButton->setEnabled(false);
    const QList<QTreeWidgetItem*> selected = CalendarsListBox->selectedItems();
    if (selected.isEmpty())
        return;
    m_scan.DeleteCalButton_Action(selected.first()->data(0, kIdRole).toInt());
    closeIfPending();
}

void CalScanDrawer::CalendarsListBox_Change()
{
    const QList<QTreeWidgetItem*> selected = CalendarsListBox->selectedItems();
    if (selected.isEmpty()) {
        DeleteCalButton->setEnabled(false);
        ScanMsg->clear();
        PathMsg->clear();
    } else if (const QTreeWidgetItem* item = selected.first();
               !item->data(kStatusColumn, Qt::UserRole).toString().isEmpty()) {
        // A server that could not be listed: its row says why and names no file. The reason
        // goes in the full-width line, where a long one can still be read to its end.
        DeleteCalButton->setEnabled(false);
        ScanMsg->clear();
        PathMsg->setText(item->data(kStatusColumn, Qt::UserRole).toString());
        PathMsg->setCursorPosition(0);
    } else {
        DeleteCalButton->setText(item->text(0) != ServerScan::kLocalFile ? u"&Delete from server"_s
                                                                         : u"&Delete local file"_s);
        DeleteCalButton->setEnabled(true);
        ScanMsg->setText(u"Not all servers support remote deletions.  If Delete fails, you should "
                         "login and do it manually."_s);
        PathMsg->setText(item->data(0, Qt::UserRole).toString());
    }
    ScanProgress->setValue(0);
}

void CalScanDrawer::headingClicked(int column)
{
    // Rows keep the order they came in until a heading is clicked; from then on the list keeps
    // itself sorted by that heading, new rows included.
    if (!CalendarsListBox->isSortingEnabled()) {
        CalendarsListBox->setSortingEnabled(true);
        CalendarsListBox->sortByColumn(column, Qt::AscendingOrder);
    }
    paintRowBackgrounds();
}

void CalScanDrawer::paintRowBackgrounds()
{
    for (int row = 0; row < CalendarsListBox->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = CalendarsListBox->topLevelItem(row);
        const QBrush brush(
            fitBackground(row % 3 == 0 ? kBandColour : kRowColour, CalendarsListBox->palette()));
        for (int column = 0; column < CalendarsListBox->columnCount(); ++column)
            item->setBackground(column, brush);
    }
}

QTreeWidgetItem* CalScanDrawer::itemOf(int id) const
{
    for (int row = 0; row < CalendarsListBox->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = CalendarsListBox->topLevelItem(row);
        if (item->data(0, kIdRole).toInt() == id)
            return item;
    }
    return nullptr;
}

void CalScanDrawer::clearRows()
{
    CalendarsListBox->clear();
}

void CalScanDrawer::addRow(const ScanRow& row)
{
    auto* item = new ScanItem;
    item->setText(0, row.server);
    item->setData(0, Qt::UserRole, row.location);
    item->setData(0, kIdRole, row.id);
    item->setText(1, row.calendar);
    item->setData(1, Qt::UserRole, true); // may be deleted
    item->setText(2, row.source);
    item->setText(kStatusColumn, row.status);
    if (!row.failure.isEmpty()) {
        item->setData(kStatusColumn, Qt::UserRole, row.failure);
        for (int column = 0; column <= kDateColumn; ++column)
            item->setToolTip(column, row.failure);
    }
    item->setText(kDateColumn, scanDateText(row.date));
    item->setData(kDateColumn, Qt::UserRole, row.date);
    for (int column = 0; column < kDateColumn; ++column)
        item->setTextAlignment(column, Qt::AlignCenter);
    item->setTextAlignment(kDateColumn, Qt::AlignLeft | Qt::AlignVCenter);
    item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    CalendarsListBox->addTopLevelItem(item);
    paintRowBackgrounds();
}

void CalScanDrawer::removeRow(int id)
{
    delete itemOf(id);
    // The view would hand the selection to a neighbour, and Delete would then point at a file
    // the user never chose.
    CalendarsListBox->setCurrentItem(nullptr);
    CalendarsListBox->clearSelection();
    paintRowBackgrounds();
}

void CalScanDrawer::setStatusText(const QString& text)
{
    StatusText->setText(text);
    StatusText->repaint();
}

void CalScanDrawer::setProgress(int value, int maximum)
{
    ScanProgress->setMaximum(maximum);
    ScanProgress->setValue(value);
}

void CalScanDrawer::setDeleteBusy(bool busy)
{
    DeleteProgress->setVisible(busy);
}

void CalScanDrawer::setUpdateDefault(bool isDefault)
{
    UpdateButton->setDefault(isDefault);
}
