#pragma once

#include <QLabel>

class QPalette;

// A word-wrapped label that claims the height its text takes at the width it gets, where the
// layout around it (a tab page, a window of fixed width) would not ask: a longer text or a larger
// font takes more lines, not fewer letters.
class WrappedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappedLabel(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The caption with its first letter (either case) marked as the Alt shortcut.
QString withMnemonic(const QString& caption, QChar letter);

// Text of less weight: between the palette's text and its background, so that it stays readable
// on a dark desktop as on a light one.
QColor mutedText(const QPalette& palette);
void makeMuted(QWidget& widget);

// Makes a row background of a light list (bands, highlights) fit the palette: as it is on a light
// base, with its lightness turned round on a dark one, under the palette's light text.
QColor fitBackground(const QColor& light, const QPalette& palette);
