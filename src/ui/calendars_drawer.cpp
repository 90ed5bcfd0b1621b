/*
 * Puts the rules in m_logic on screen as a tool window beside the main window. Signals of the
 * controls become calls to m_logic, which answers through view methods such as showRows() and
 * selectRow(); those block the list's signals, so that drawing does not come back as input. The
 * rows belong to m_logic, and the lists show them by row number. m_editing names the list whose
 * cell is being edited and tells typed text from other changes. A refill deletes the items, so no
 * item may be held across one.
 */
#include "ui/calendars_drawer.h"

#include "session/controller.h"
#include "ui/banded_rows.h"
#include "ui/calendar_list_widget.h"
#include "ui/main_window.h"
#include "ui/text_room.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRowHeight = 18;
constexpr int kSmallPoints = 10;
constexpr int kListHeight = 180;
constexpr int kBottomMargin = 14;
constexpr int kAutoWidth = 22;
constexpr int kStatusWidth = 80;
constexpr int kSmallButtonWidth = 69;
constexpr int kPublishAllWidth = 143;
// The share of CalPrefix's width that the calendar titles get, in percent.
constexpr int kTitleShare = 60;

// What a list needs to show its headings whole, frame included.
int headingsWidth(const QTreeWidget& list)
{
    // Both sides of the frame plus what each heading asks for: a frame of 1 and headings of 22,
    // 100 and 60 give 184.
    int width = 2 * list.frameWidth();
    for (int column = 0; column < list.columnCount(); ++column)
        width += list.header()->sectionSizeHint(column);
    return width;
}

QTreeWidget* makeList(const QString& name, const QStringList& headings, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    setUpBandedList(
        *list, headings, kRowHeight,
        [](int row) { return QRgb(ConfigurationsDrawer::cellBackgroundColor(row)); },
        QAbstractItemView::SingleSelection);
    return list;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent, bool small)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    if (small) {
        QFont font = button->font();
        font.setPointSize(kSmallPoints);
        button->setFont(font);
    }
    return button;
}

// Gives -1 for "no row", both for a null item and for one that is not at the top level of this
// list, so callers need just one test.
int indexOf(const QTreeWidget& list, QTreeWidgetItem* item)
{
    return item ? list.indexOfTopLevelItem(item) : -1;
}

void drawRow(QTreeWidgetItem& item, const DrawerRow& row)
{
    // Setting the flags anew also takes away the editable flag that openEditor() gives an item, so
    // a redrawn row cannot be edited until it is opened again.
    item.setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item.setCheckState(ConfigurationsDrawer::kAutoColumn, row.autoOn ? Qt::Checked : Qt::Unchecked);
    item.setText(ConfigurationsDrawer::kNameColumn, row.text());
    item.setText(ConfigurationsDrawer::kStatusColumn, statusText(row.status));
    item.setTextAlignment(ConfigurationsDrawer::kStatusColumn, Qt::AlignCenter);
}

void drawPrefixRow(QTreeWidgetItem& item, const PrefixRow& row)
{
    // No check box in this list; as in drawRow(), a redraw ends the item's being editable.
    item.setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item.setText(ConfigurationsDrawer::kTitleColumn, row.title);
    item.setText(ConfigurationsDrawer::kPrefixColumn, row.prefix);
}

} // namespace

CalendarsDrawer::CalendarsDrawer(MainWindow& mainWindow)
    : QWidget(&mainWindow, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      m_mainWindow(mainWindow), m_logic(mainWindow.controller().drawerParts())
{
    setObjectName(u"CalendarsDrawer"_s);
    setWindowTitle(u"Calendars Window"_s);
    // The controls are built and connected before m_logic is given its view, so that a call from
    // it finds them in place.
    buildControls();
    // buildControls() has fixed the width, so only the height counts here. followMainWindow()
    // replaces it when the drawer opens.
    resize(width(), 539);
    connectControls();
    m_logic.setView(this);
    Main& main = m_mainWindow.controller();
    // Both parts of the controller now hold a pointer to m_logic, which the destructor has to take
    // back.
    main.configurations().setDrawer(&m_logic);
    main.servers().setDrawer(&m_logic);
}

// Takes back each pointer the constructor handed out, as a later call through one would reach a
// drawer that is gone. This goes through the main window's controller, which therefore has to be
// alive until the drawer has been deleted.
CalendarsDrawer::~CalendarsDrawer()
{
    Main& main = m_mainWindow.controller();
    main.configurations().setDrawer(nullptr);
    main.servers().setDrawer(nullptr);
    main.state().g_calendarsDrawerShowing = false;
    m_logic.setView(nullptr);
    // Nothing the lists say while they are torn down is the user's.
    CalsListBox->blockSignals(true);
    CalPrefix->blockSignals(true);
}

void CalendarsDrawer::buildControls()
{
    StaticText1 = new QLabel(u"Calendar Configurations"_s, this);
    StaticText1->setObjectName(u"StaticText1"_s);
    StaticText1->setAlignment(Qt::AlignCenter);

    CalsListBox = makeList(u"CalsListBox"_s, {u"A"_s, u"Combined name"_s, u"Status"_s}, this);
    CalsListBox->setFixedHeight(kListHeight);
    QHeaderView* head = CalsListBox->header();
    // The name column takes what the two fixed columns leave. A stretched last section would widen
    // the status column instead.
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(kAutoWidth);
    head->setSectionResizeMode(ConfigurationsDrawer::kAutoColumn, QHeaderView::Fixed);
    head->setSectionResizeMode(ConfigurationsDrawer::kNameColumn, QHeaderView::Stretch);
    head->setSectionResizeMode(ConfigurationsDrawer::kStatusColumn, QHeaderView::Fixed);
    head->resizeSection(ConfigurationsDrawer::kAutoColumn, kAutoWidth);
    // The status column gets 80 or what its heading needs in the current font, whichever is more:
    // a heading that asks for 95 gets 95.
    head->resizeSection(
        ConfigurationsDrawer::kStatusColumn,
        std::max(kStatusWidth, head->sectionSizeHint(ConfigurationsDrawer::kStatusColumn)));
    CalsListBox->headerItem()->setTextAlignment(ConfigurationsDrawer::kAutoColumn, Qt::AlignCenter);
    CalsListBox->headerItem()->setTextAlignment(ConfigurationsDrawer::kStatusColumn,
                                                Qt::AlignCenter);
    // This minimum feeds the layout's own, from which the drawer's fixed width is taken at the end
    // of this method.
    CalsListBox->setMinimumWidth(headingsWidth(*CalsListBox));

    StaticText2 = new WrappedLabel(u"Click on a calendar to view its settings.  Checkboxes (A) "
                                   u"indicate calendars with Auto Publish turned on."_s,
                                   this);
    StaticText2->setObjectName(u"StaticText2"_s);
    QFont small = StaticText2->font();
    small.setPointSize(kSmallPoints - 1);
    StaticText2->setFont(small);

    AddCalButton = makeButton(u"AddCalButton"_s, u"&New"_s, this, true);
    RemoveCalButton = makeButton(u"RemoveCalButton"_s, u"&Delete"_s, this, true);
    // Off until m_logic turns it on through setRemoveEnabled(); the Publish All button likewise
    // waits for setPublishAllEnabled().
    RemoveCalButton->setEnabled(false);
    for (QPushButton* button : {AddCalButton, RemoveCalButton})
        button->setMinimumWidth(kSmallButtonWidth);
    PublishAllButton = makeButton(u"PublishAllButton"_s, u"&Publish All Queued"_s, this, false);
    PublishAllButton->setMinimumWidth(kPublishAllWidth);
    PublishAllButton->setEnabled(false);

    Separator1 = new QFrame(this);
    Separator1->setObjectName(u"Separator1"_s);
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setFrameShadow(QFrame::Sunken);

    CalPrefix = makeList(u"CalPrefix"_s, {u"iCal calendar"_s, u"Event prefix"_s}, this);
    // fitPrefixColumns() sizes the title column alone, and the prefix column takes up the rest.
    CalPrefix->header()->setStretchLastSection(true);
    CalPrefix->setMinimumWidth(headingsWidth(*CalPrefix));

    // Top to bottom as drawn for the designed width; a wider font widens the drawer, and the
    // help text takes the lines it needs, pushing what is below it down.
    auto* edit = new QHBoxLayout;
    edit->addWidget(AddCalButton);
    edit->addStretch();
    edit->addWidget(RemoveCalButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 14, 15, kBottomMargin);
    layout->setSpacing(6);
    layout->addWidget(StaticText1);
    layout->addSpacing(12);
    layout->addWidget(CalsListBox);
    layout->addWidget(StaticText2);
    layout->addLayout(edit);
    layout->addSpacing(14);
    layout->addWidget(PublishAllButton, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    layout->addWidget(Separator1);
    layout->addSpacing(8);
    // The list has the stretch factor and the empty space after it has none, so the list grows
    // first. Once it reaches the maximum height set in resizeEvent(), the space below takes what
    // is left.
    layout->addWidget(CalPrefix, 1);
    layout->addStretch();
    // Comes last, since the layout's minimum is known only when all the controls are in it. A
    // large font can make the drawer wider than kWidth but never narrower.
    setFixedWidth(std::max(ConfigurationsDrawer::kWidth, layout->minimumSize().width()));
}

void CalendarsDrawer::connectControls()
{
    // The signal does not say which item it is about, so the selection is read from the list. An
    // empty selection is passed on as -1.
    connect(CalsListBox, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = CalsListBox->selectedItems();
        m_logic.CalsListBox_Change(
            selected.isEmpty() ? -1 : indexOf(*CalsListBox, selected.constFirst()));
    });
    // Column 0 is judged when its check changes, whether by the mouse or the keyboard.
    connect(CalsListBox, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem* item, int column) {
                if (column != ConfigurationsDrawer::kAutoColumn)
                    m_logic.CalsListBox_CellClick(indexOf(*CalsListBox, item), column);
            });
    connect(CalsListBox, &QTreeWidget::itemDoubleClicked, this,
            [this] { m_logic.CalsListBox_DoubleClick(); });
    connect(CalsListBox, &QTreeWidget::itemChanged, this, &CalendarsDrawer::onCalsItemChanged);
    // Queued because nameEdited is sent while an item's change is still being delivered, and a
    // rename redraws the list and so deletes that item.
    connect(
        this, &CalendarsDrawer::nameEdited, this,
        [this](int row, const QString& edited, const QString& text) {
            // A click on another row ends the edit and then switches to that row before this
            // arrives; the rename belongs to the configuration that was edited, or to none.
            if (edited != m_mainWindow.controller().current().g_currentCalendarName) {
                m_logic.ShowCals(true);
                return;
            }
            m_logic.renameRow(row, text);
        },
        Qt::QueuedConnection);

    connect(CalPrefix, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int column) {
        m_logic.CalPrefix_CellClick(indexOf(*CalPrefix, item), column);
    });
    connect(CalPrefix, &QTreeWidget::itemDoubleClicked, this,
            [this] { m_logic.CalPrefix_DoubleClick(); });
    connect(CalPrefix, &QTreeWidget::itemChanged, this, &CalendarsDrawer::onPrefixItemChanged);

    // Connects to the delegates that setUpBandedList() installed. A delegate set later would not
    // be connected, and edits given up in it would go unnoticed.
    for (QTreeWidget* list : {CalsListBox, CalPrefix})
        connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this, list] { editorClosed(list); });

    connect(PublishAllButton, &QPushButton::clicked, this,
            [this] { m_logic.PublishAllButton_Action(); });
    connect(AddCalButton, &QPushButton::clicked, this, [this] { m_logic.AddCalButton_Action(); });
    connect(RemoveCalButton, &QPushButton::clicked, this,
            [this] { m_logic.RemoveCalButton_Action(); });
}

// Serves two unlike changes: a tick in the auto column, and a name typed into the open editor.
// Text that changes while m_editing does not name this list is not taken for a rename.
void CalendarsDrawer::onCalsItemChanged(QTreeWidgetItem* item, int column)
{
    const int row = indexOf(*CalsListBox, item);
    // What follows looks up m_logic.rows() by this number, so a row unknown there ends it here.
    if (row < 0 || row >= m_logic.rows().size())
        return;
    if (column == ConfigurationsDrawer::kAutoColumn) {
        // Read now, because the item may no longer exist when the queued call runs; only the row
        // number and the state are carried over.
        const bool checked = item->checkState(column) == Qt::Checked;
        // Later: the rules run the event loop (statuses, saving), and a refill meanwhile would
        // free the item whose change is still being delivered.
        QMetaObject::invokeMethod(
            this,
            [this, row, checked] {
                // The list may have become shorter between the tick and this call.
                if (row >= m_logic.rows().size())
                    return;
                // A tick set is first put to CalsListBox_CellClick(). If that returns true, the
                // row is drawn again from m_logic, which puts the check box back in line with it,
                // and the action is skipped. A tick taken off goes straight to the action.
                if (checked &&
                    m_logic.CalsListBox_CellClick(row, ConfigurationsDrawer::kAutoColumn)) {
                    showRow(row, m_logic.rows().at(row));
                    return;
                }
                m_logic.CalsListBox_CellAction(row, checked);
            },
            Qt::QueuedConnection);
    } else if (column == ConfigurationsDrawer::kNameColumn && m_editing == CalsListBox) {
        // Cleared before anything else, so that editorClosed(), which follows when the editor
        // goes, does not take this edit for one given up.
        m_editing = nullptr;
        // Has to be read before showRow(), which overwrites the cell.
        const QString typed = item->text(column);
        // The rename redraws the list; until then the row shows what it showed.
        showRow(row, m_logic.rows().at(row));
        // The old name goes along with the row number, so that the receiver can check that the
        // edited configuration is still the current one.
        emit nameEdited(row, m_logic.rows().at(row).name, typed);
    }
}

void CalendarsDrawer::onPrefixItemChanged(QTreeWidgetItem* item, int column)
{
    // Only text typed into an open editor of the prefix column counts; a row of -1 means the item
    // is not in the list.
    const int row = indexOf(*CalPrefix, item);
    if (column != ConfigurationsDrawer::kPrefixColumn || m_editing != CalPrefix || row < 0)
        return;
    // The edit is over once its text is taken, and editorClosed() must not see it as still open.
    m_editing = nullptr;
    m_logic.CalPrefix_CellAction(row, item->text(column));
}

// Cleans up after an edit that brought no change, as when Escape is pressed. Qt's delegate hands
// over the text before it reports the closing, so an accepted edit has already cleared m_editing
// and ends at the first test. Otherwise the row is drawn again from m_logic, because openEditor()
// may have put another text into the cell.
void CalendarsDrawer::editorClosed(QTreeWidget* list)
{
    if (m_editing != list)
        return;
    m_editing = nullptr;
    // openEditor() made the edited item the current one, which is how its row is found again.
    const int row = indexOf(*list, list->currentItem());
    if (list == CalsListBox && row >= 0 && row < m_logic.rows().size())
        showRow(row, m_logic.rows().at(row));
    else if (list == CalPrefix && row >= 0 && row < m_logic.prefixRows().size())
        showPrefixRow(row, m_logic.prefixRows().at(row));
}

// The lists have no edit triggers and their items are drawn as not editable, so a cell can be
// edited only by way of this method. An index without a row does nothing.
void CalendarsDrawer::openEditor(QTreeWidget* list, int index, int column, const QString& text)
{
    QTreeWidgetItem* item = list->topLevelItem(index);
    if (!item)
        return;
    {
        // Putting in the starting text and moving to the row are not the user's doing and must not
        // reach m_logic. The block ends with these braces, before the editor opens, so that the
        // typed text does come out as itemChanged.
        const QSignalBlocker quiet(list);
        item->setText(column, text);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        list->setCurrentItem(item, column);
    }
    // Set before the editor opens, so that whatever the editor reports finds it in place.
    m_editing = list;
    list->editItem(item, column);
    // The text is there to be replaced: typing starts a new one.
    if (auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->currentIndex()))) {
        editor->selectAll();
        editor->setFocus(Qt::OtherFocusReason);
    }
}

void CalendarsDrawer::followMainWindow()
{
    const QRect main = m_mainWindow.geometry();
    // Frame and contents have the same width until the window has been given its frame, so this
    // can be 0 before the first showing.
    const int frameSides = frameGeometry().width() - width();
    // Less high than the main window by kHeightLess and starting half of that lower. Across, a
    // main window frame at 400, a drawer 250 wide and frame sides of 10 put the contents at 140 to
    // 390, which leaves 10 for the frame.
    const int height = m_mainWindow.height() - ConfigurationsDrawer::kHeightLess;
    // Centred on the main window's height, as a drawer slides out of it.
    setGeometry(m_mainWindow.frameGeometry().left() - frameSides - width(),
                main.top() + ConfigurationsDrawer::kHeightLess / 2, width(), height);
}

void CalendarsDrawer::closeEvent(QCloseEvent* event)
{
    // Closed from its title bar: the main window's button and flag follow, as if it had been
    // pressed, so that one press shows the drawer again.
    if (m_logic.isShowing())
        m_logic.toggle();
    QWidget::closeEvent(event);
}

void CalendarsDrawer::setOpen(bool open)
{
    if (open) {
        // Placed before it is shown, so that it does not appear at its old place and then jump.
        followMainWindow();
        show();
        raise();
    } else {
        hide();
    }
}

// Makes room for the drawer at the left of the main window, moving the main window if it must, and
// then places the drawer. The order matters, since followMainWindow() measures from where the main
// window is.
void CalendarsDrawer::fitOnScreen()
{
    const QScreen* screen = m_mainWindow.screen();
    const int screenLeft = screen ? screen->availableGeometry().left() : 0;
    const QRect frame = m_mainWindow.frameGeometry();
    // mainWindowLeft() reckons from the screen's left edge, so the edge is taken off and added
    // again. On a screen that begins at 1920, a window at 2000 is passed as 80.
    const int left = screenLeft + ConfigurationsDrawer::mainWindowLeft(frame.left() - screenLeft);
    if (left != frame.left())
        m_mainWindow.move(left, frame.top());
    followMainWindow();
}

void CalendarsDrawer::setShowConfigsCaption(const QString& caption)
{
    m_mainWindow.ShowConfigsButton->setText(withMnemonic(caption, u'g'));
    m_mainWindow.ShowConfigsButton->setDefault(false);
}

void CalendarsDrawer::enableNameEdit()
{
    m_mainWindow.CalendarNameEdit->setEnabled(true);
}

void CalendarsDrawer::showRows(const QList<DrawerRow>& rows)
{
    const QSignalBlocker quiet(CalsListBox);
    // The refill ends an edit in this list, and a leftover mark would let editorClosed() act on a
    // row of the new contents. An edit in the other list is left alone.
    m_editing = m_editing == CalsListBox ? nullptr : m_editing;
    CalsListBox->clear();
    // An item made with the list as its parent adds itself at the end, and the list owns it.
    for (const DrawerRow& row : rows)
        drawRow(*new QTreeWidgetItem(CalsListBox), row);
}

// An index beyond the list does nothing, since topLevelItem() gives null for it.
void CalendarsDrawer::showRow(int index, const DrawerRow& row)
{
    const QSignalBlocker quiet(CalsListBox);
    if (QTreeWidgetItem* item = CalsListBox->topLevelItem(index))
        drawRow(*item, row);
}

// An index without a row, such as -1, leaves nothing selected. With the signals blocked, a
// selection made by m_logic does not come back to it as CalsListBox_Change().
void CalendarsDrawer::selectRow(int index)
{
    const QSignalBlocker quiet(CalsListBox);
    CalsListBox->clearSelection();
    if (QTreeWidgetItem* item = CalsListBox->topLevelItem(index)) {
        CalsListBox->setCurrentItem(item);
        item->setSelected(true);
    }
}

// The text is what the editor starts with and may differ from what the cell shows; editorClosed()
// puts the row's own text back if nothing is typed.
void CalendarsDrawer::editNameCell(int index, const QString& text)
{
    openEditor(CalsListBox, index, ConfigurationsDrawer::kNameColumn, text);
}

void CalendarsDrawer::setRemoveEnabled(bool enabled)
{
    RemoveCalButton->setEnabled(enabled);
}

void CalendarsDrawer::setPublishAllEnabled(bool enabled)
{
    PublishAllButton->setEnabled(enabled);
}

// Works as showRows() does, for the prefix list: signals blocked, an edit in this list forgotten,
// and the items made anew.
void CalendarsDrawer::showPrefixRows(const QList<PrefixRow>& rows)
{
    const QSignalBlocker quiet(CalPrefix);
    m_editing = m_editing == CalPrefix ? nullptr : m_editing;
    CalPrefix->clear();
    for (const PrefixRow& row : rows)
        drawPrefixRow(*new QTreeWidgetItem(CalPrefix), row);
}

void CalendarsDrawer::showPrefixRow(int index, const PrefixRow& row)
{
    const QSignalBlocker quiet(CalPrefix);
    if (QTreeWidgetItem* item = CalPrefix->topLevelItem(index))
        drawPrefixRow(*item, row);
}

void CalendarsDrawer::editPrefixCell(int index, const QString& text)
{
    openEditor(CalPrefix, index, ConfigurationsDrawer::kPrefixColumn, text);
}

void CalendarsDrawer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Coming to the front refills both lists, but not under an open editor: the click that
    // brought the drawer forward may well be the one that opened it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_editing)
        m_logic.Event_Activate();
}

// Reads the height of the main window's calendar list, so that list has to exist before the drawer
// gets its first size.
void CalendarsDrawer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // CalPrefix is as tall as the main window's calendar list, as far as the drawer has room.
    CalPrefix->setMaximumHeight(m_mainWindow.CalendarListBox->height());
    fitPrefixColumns();
}

// Showing the drawer without changing its size brings no resizeEvent(), so the columns are fitted
// here as well.
void CalendarsDrawer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitPrefixColumns();
}

void CalendarsDrawer::fitPrefixColumns()
{
    // From the list's own width: its viewport is laid out only once the list has been shown.
    const int inside = CalPrefix->width() - 2 * CalPrefix->frameWidth();
    QHeaderView* head = CalPrefix->header();
    // The title column gets 60 percent, but leaves the prefix heading its room. With 300 inside
    // and a prefix heading of 90, the share of 180 stays below the most of 210 and is used; a
    // prefix heading of 150 cuts it to 150. The least value is applied last, so when both headings
    // cannot fit, the title's is the one kept whole.
    const int most = inside - head->sectionSizeHint(ConfigurationsDrawer::kPrefixColumn);
    const int least = head->sectionSizeHint(ConfigurationsDrawer::kTitleColumn);
    head->resizeSection(ConfigurationsDrawer::kTitleColumn,
                        std::max(least, std::min(most, inside * kTitleShare / 100)));
}
