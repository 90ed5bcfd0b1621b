/*
 * Helpers that keep text readable: a label that grows with its wrapped lines, captions with a
 * shortcut mark, and colours derived from the widget's palette.
 */
#include "ui/text_room.h"

#include <QPalette>

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

void WrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    const int needed = heightForWidth(width());
    // A new minimum height can cause another resize; the comparison ends that circle once the
    // height fits.
    if (needed > 0 && needed != minimumHeight())
        setMinimumHeight(needed);
}

// "Save As" with 'a' becomes "S&ave As"; a caption that lacks the letter or already holds an '&'
// comes back unchanged.
QString withMnemonic(const QString& caption, QChar letter)
{
    QString marked = caption;
    const qsizetype at = marked.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at >= 0 && !marked.contains(u'&'))
        marked.insert(at, u'&');
    return marked;
}

QColor mutedText(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Nearer the text: grey enough to step back, dark (or light) enough to read.
    const auto mix = [](int t, int b) { return (t * 3 + b * 2) / 5; };
    // Black on white gives (0 * 3 + 255 * 2) / 5 = 102 in each channel, white on black 153.
    return QColor(mix(text.red(), back.red()), mix(text.green(), back.green()),
                  mix(text.blue(), back.blue()));
}

// Call it once for a widget: a second call mixes the muted colour again and fades it further.
void makeMuted(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, mutedText(palette));
    widget.setPalette(palette);
}

QColor fitBackground(const QColor& light, const QPalette& palette)
{
    if (palette.color(QPalette::Base).lightness() >= 128)
        return light;
    // A lightness of 230 becomes 25 with the same hue and saturation.
    return QColor::fromHsl(light.hslHue(), light.hslSaturation(), 255 - light.lightness());
}
