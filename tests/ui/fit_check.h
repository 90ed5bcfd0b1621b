#pragma once

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

// Texts that do not fit their controls, in the controls' own fonts: every visible label, button,
// check box and list heading of one window whose text needs more room than it has, and every
// wrapped legend that leaves one word alone on a line. Each finding names the control and its text,
// so a failing test says what to fix.
namespace FitCheck {

inline QString nameOf(const QWidget& widget, const QString& text)
{
    const QString name = widget.objectName().isEmpty()
                             ? QString::fromLatin1(widget.metaObject()->className())
                             : widget.objectName();
    QString shown = text;
    shown.replace(u'\n', u'|');
    return name + QStringLiteral(" \"") + shown + u'"';
}

inline QString sizes(QSize need, QSize room)
{
    return QStringLiteral(" needs %1x%2, has %3x%4")
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

inline bool exceeds(QSize need, QSize room)
{
    return need.width() > room.width() || need.height() > room.height();
}

// The last line of a wrapped paragraph holding a single word, as the label lays it out.
inline bool strandsAWord(const QString& paragraph, const QFont& font, int width)
{
    if (!paragraph.trimmed().contains(u' '))
        return false;
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    QList<QString> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.size() > 1 && !lines.constLast().contains(u' ');
}

inline void checkLabel(const QLabel& label, QStringList& found)
{
    const QString text = label.text();
    if (text.isEmpty())
        return;
    const int inset = label.margin() + std::max(0, label.indent());
    const QRect room = label.contentsRect().adjusted(inset, inset, -inset, -inset);
    QSize need;
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label.wordWrap())
            document.setTextWidth(room.width());
        need = QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
    } else {
        // With a buddy, "&" marks the shortcut letter and takes no room.
        const int flags = int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0) |
                          (label.buddy() ? Qt::TextShowMnemonic : 0);
        need = QFontMetrics(label.font()).boundingRect(room, flags, text).size();
        // A legend (several lines) reads as a table: a word alone on a line breaks it up.
        if (label.wordWrap() && text.contains(u'\n'))
            for (const QString& paragraph : text.split(u'\n'))
                if (strandsAWord(paragraph, label.font(), room.width()))
                    found << nameOf(label, text) + QStringLiteral(" leaves a word alone");
    }
    if (exceeds(need, room.size()))
        found << nameOf(label, text) + sizes(need, room.size());
}

inline void checkButton(const QAbstractButton& button, QStringList& found)
{
    if (button.text().isEmpty())
        return;
    const QSize need = QFontMetrics(button.font()).size(Qt::TextShowMnemonic, button.text());
    const QStyle& style = *button.style();
    QRect room;
    if (qobject_cast<const QPushButton*>(&button)) {
        // Inside the frame: a caption that reaches it reads as cut off.
        const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
        room = button.rect().adjusted(frame, frame, -frame, -frame);
    } else if (qobject_cast<const QCheckBox*>(&button) ||
               qobject_cast<const QRadioButton*>(&button)) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        room = style.subElementRect(qobject_cast<const QCheckBox*>(&button)
                                        ? QStyle::SE_CheckBoxContents
                                        : QStyle::SE_RadioButtonContents,
                                    &option, &button);
    } else {
        return;
    }
    if (exceeds(need, room.size()))
        found << nameOf(button, button.text()) + sizes(need, room.size());
}

inline void checkHeader(const QHeaderView& header, QStringList& found)
{
    const QAbstractItemModel* model = header.model();
    if (!model || header.orientation() != Qt::Horizontal)
        return;
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    const QFontMetrics metrics(header.font());
    for (int section = 0; section < header.count(); ++section) {
        if (header.isSectionHidden(section))
            continue;
        const QString text = model->headerData(section, Qt::Horizontal).toString();
        const QSize need(metrics.horizontalAdvance(text) + 2 * margin, metrics.height());
        const QSize room(header.sectionSize(section), header.height());
        if (!text.isEmpty() && exceeds(need, room))
            found << nameOf(header, text) + sizes(need, room);
    }
}

// The findings for one window, its own controls only (another window among its children, such
// as a drawer, is checked on its own).
inline QStringList clippedTexts(const QWidget& window)
{
    QStringList found;
    const QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (widget->window() != &window || !widget->isVisibleTo(&window))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            checkLabel(*label, found);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            checkButton(*button, found);
        else if (const auto* header = qobject_cast<const QHeaderView*>(widget))
            checkHeader(*header, found);
    }
    return found;
}

} // namespace FitCheck
