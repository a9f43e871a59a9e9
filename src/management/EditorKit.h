#pragma once

#include "platform/WidgetKit.h"

#include <QColor>
#include <QFont>
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class CommandTextEditor;
class IconPickerButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// Small pieces shared by the editors and sheets of the management window: the
// text styles and colours, the symbol tile, a segmented picker, a spinner, and the
// frames and rows the editors and sheets are built of. The habits every window
// shares come from WidgetKit. Nothing here keeps state beyond what a widget shows.
namespace EditorKit {

using WidgetKit::kCancelKey;
using WidgetKit::kConfirmKey;
using WidgetKit::kFailureColor;
using WidgetKit::kSuccessColor;
using WidgetKit::kWarningColor;

enum class TextStyle { title2, headline, body, caption };
// The style's size relative to the platform's body font.
QFont font(const QFont &base, TextStyle style, bool bold = false);
QColor accent(const QWidget *widget);
QColor secondary(const QWidget *widget, double alpha = 0.55);
void setTextColor(QWidget *widget, const QColor &color);

using WidgetKit::divider;
using WidgetKit::makeProminent;
using WidgetKit::plainLabel;
using WidgetKit::setButtonText;
using WidgetKit::setText;
QPushButton *plainButton(const char *objectName, QWidget *parent);

// One line of plain text, elided at the end when it does not fit, so a name of
// thousands of characters never widens the window.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const char *objectName, QWidget *parent);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// Wrapping a line of many thousand characters at word boundaries takes minutes to lay
// out; such a text wraps anywhere instead, which stays well under a second for a MiB.
// Call after the text changes; the mode is set only when it changes.
void fitWrapToLongLines(QPlainTextEdit *view, const QString &text);

// A symbol followed by a text, in the headline style and the secondary colour.
class SectionLabel : public QWidget {
    Q_OBJECT
public:
    SectionLabel(const QString &symbol, const char *objectName, QWidget *parent);
    void setText(const QString &text);
    QString text() const;
    // The control it names for screen readers, in every language it is shown in.
    void setBuddy(QWidget *control);

private:
    QLabel *m_symbol;
    QLabel *m_text;
    QPointer<QWidget> m_buddy;
};

// The symbol of a bookmark or folder, 36 points, in the accent colour on a rounded
// square of the accent colour at low opacity. A name without an image leaves the
// square empty.
class SymbolTile : public QWidget {
    Q_OBJECT
public:
    explicit SymbolTile(QWidget *parent);
    void setSymbol(const QString &name);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {52, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// Segments of which exactly one is chosen. setCurrentIndex() is silent; choosing
// another segment (click, arrow key, or an assistive press) emits activated().
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const char *objectName, QWidget *parent);
    void setTitles(const QStringList &titles); // one segment per title, in order
    void setCurrentIndex(int index);
    int currentIndex() const;
    QPushButton *segment(int index) const;

signals:
    void activated(int index);

private:
    QHBoxLayout *m_layout;
    WidgetKit::SegmentGroup *m_group;
};

// A small turning ring while running, nothing otherwise.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent);
    void setRunning(bool running);
    bool isRunning() const;
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

// A wrapping note under a field, in the caption style and the secondary colour of
// `styleSource`.
QLabel *hintLabel(const char *objectName, QWidget *parent, const QWidget *styleSource);

// The command editor inside a thin rounded outline, the secondary colour of
// `styleSource` at low opacity; the caller sizes the frame.
QFrame *framedCommandEditor(QWidget *parent, const QWidget *styleSource, int radius,
                            CommandTextEditor **editor);

// A colour as a style sheet writes it.
QString rgba(const QColor &color);

// An editor's section: its label over its field, 6 apart; the caller may add more below.
QVBoxLayout *labelledSection(SectionLabel *label, QWidget *field,
                             Qt::Alignment fieldAlignment = {});

// The name field and icon picker every editor and sheet has.
struct NameAndIcon {
    QLineEdit *name;
    IconPickerButton *icon;
};
NameAndIcon makeNameAndIcon(QWidget *parent);
// What the user types and picks goes into `name` and `icon`, then `edited` runs;
// both strings live as long as `owner` does.
void followNameAndIcon(QLineEdit *nameField, IconPickerButton *iconPicker, QWidget *owner,
                       QString &name, QString &icon, const std::function<void()> &edited);
// Shows `name` and `icon`; a field that shows its value already is left alone, so
// the caret stays where the user put it.
void showNameAndIcon(QLineEdit *nameField, IconPickerButton *iconPicker, const QString &name,
                     const QString &icon);

// A vertically scrolling area whose content takes its width. It is a container and
// never takes the focus; its fields do.
QScrollArea *scrollingArea(QWidget *parent);
// The same, asking for the whole height of what it holds, and asking again whenever
// that changes: a sheet around it grows to show it all where the screen has room.
QScrollArea *fittingScrollArea(QWidget *parent);

// The frame both editors are drawn in: a scrolling column inset 24 with spacing 20,
// opened by the header row: the symbol tile beside the title over the subtitle.
// The caller may add more at the header's end.
struct EditorFrame {
    QWidget *content;
    QVBoxLayout *column;
    QHBoxLayout *header;
    SymbolTile *tile;
    ElidedLabel *title;
    ElidedLabel *subtitle;
};
EditorFrame makeEditorFrame(QWidget *editor);

// The editors' last row, the unsaved-changes note beside Reset and Save, then the
// flexible space below it.
struct EditorFooter {
    QLabel *unsaved;
    QPushButton *reset;
    QPushButton *save;
};
EditorFooter addEditorFooter(QWidget *editor, QWidget *content, QVBoxLayout *column);
// Turns Reset or Save on or off. Turned off while it has the focus (just pressed by
// key), it hands the focus to `fallback` in the same editor rather than letting it
// move on to the next control round the window.
void setFooterButtonEnabled(QPushButton *button, bool enabled, QWidget *fallback);

// A sheet's title row, its symbol in the accent colour before the title, and the
// divider below it. Returns the title.
QLabel *addSheetHeader(QWidget *sheet, QVBoxLayout *root, const QString &symbol);

// A sheet's last rows: a divider, then Cancel, which closes the sheet, and the
// prominent button that confirms.
struct SheetButtons {
    QPushButton *cancel;
    QPushButton *confirm;
};
SheetButtons addSheetButtons(QWidget *sheet, QVBoxLayout *root, const char *confirmName);

} // namespace EditorKit
