/*
 * Checks colour contrast by measuring rendered pixels instead of trusting palette values. Two
 * WidgetKit helpers are switched on once for the whole application; then each palette row is set
 * application-wide, a small window is built under it, and its widgets are grabbed as images. Small
 * helpers pick a background colour from an image and search an area for the pixel that differs
 * most from it. Text must reach a ratio of 4.5, while focus marks and the chosen segment need 3.0.
 * The palette is shared state, so it is put back after every test row. A last table checks the
 * ratio function that all the other measurements rest on.
 */
#include "TestMain.h"

#include "platform/WidgetKit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using WidgetKit::contrastRatio;

namespace {

// Active and Inactive get the same colours, so a measurement does not depend on whether the test
// window is the active one. Disabled gets its own, fainter text.
QPalette makePalette(const QColor &window, const QColor &text, const QColor &base,
                     const QColor &button, const QColor &highlight, const QColor &highlightedText,
                     const QColor &placeholder) {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, base);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, highlightedText);
        p.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    // The dim colour is worked out against the window colour once, and then serves as the disabled
    // text on buttons, windows and fields alike.
    const QColor dim = WidgetKit::composited(WidgetKit::withOpacity(text, 0.4), window);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    p.setColor(QPalette::Disabled, QPalette::Text, dim);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    return p;
}

// Resetting the ratio after the grab rescales nothing: a widget 30 units high on a 2x screen still
// gives 60 rows. Coordinates used on the result are therefore device pixels.
QImage grab(QWidget *widget) {
    QImage image = widget->grab().toImage();
    image.setDevicePixelRatio(1);
    return image;
}

QColor pixel(const QImage &image, QPoint at) {
    return image.pixelColor(at);
}

// The colour of a button's face: just inside its left edge, clear of its text.
QColor face(const QImage &image) {
    // Column 4 also lies clear of column 1, where the focus ring of a filled button is sampled
    // later.
    return pixel(image, QPoint(4, image.height() / 2));
}

// The strongest contrast any pixel inside `area` reaches against `background`: the
// core of the glyphs, whatever the anti-aliasing around them.
double strongest(const QImage &image, const QColor &background, QRect area = QRect()) {
    // A default QRect is null and stands for the whole image. QRect's bottom() and right() are the
    // last row and column inside it, hence the <= in the loops: QRect(0, 10, 3, 1) visits x = 0, 1
    // and 2 on row 10.
    if (area.isNull())
        area = image.rect();
    // 1.0 is the ratio of a colour with itself, the lowest there is, so an area without pixels
    // fails every threshold instead of passing by accident.
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name, and calls cleanup()
// after every row.
class ContrastTest : public QObject {
    Q_OBJECT

    QPalette m_original;

private slots:
    // The palette is saved before the helpers are installed and before a row replaces it, so
    // m_original holds what the application started with.
    void initTestCase() {
        m_original = QApplication::palette();
        WidgetKit::keepPlaceholdersReadable();
        WidgetKit::installFocusRings();
    }
    // Runs after a failed row too, so one row's colours cannot leak into the next.
    void cleanup() { QApplication::setPalette(m_original); }

    // The rows are chosen so that using the colours as given would fail. White on the accent
    // #6EC1F4 reaches only about 2.0, and the dark row's placeholder about 1.1 on its field, both
    // far below 4.5.
    void readableOnLightAndDark_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("style's own light") << QApplication::style()->standardPalette();
        // A light accent under white text, as some light schemes choose.
        QTest::newRow("light, light accent") << makePalette(
            QColor(0xEF, 0xF0, 0xF1), QColor(0x23, 0x26, 0x29), Qt::white, QColor(0xFC, 0xFC, 0xFC),
            QColor(0x6E, 0xC1, 0xF4), Qt::white, QColor(0x23, 0x26, 0x29, 0x80));
        // A dark scheme whose placeholder is almost the field's colour.
        QTest::newRow("dark") << makePalette(QColor(0x2A, 0x2E, 0x32), QColor(0xFC, 0xFC, 0xFC),
                                             QColor(0x1B, 0x1E, 0x20), QColor(0x46, 0x4B, 0x50),
                                             QColor(0x3D, 0xAE, 0xE9), QColor(0xFC, 0xFC, 0xFC),
                                             QColor(0x0E, 0x10, 0x11));
        // White on #8FD8FC reaches only about 1.6, here combined with a dark window.
        QTest::newRow("dark, light accent")
            << makePalette(QColor(0x20, 0x20, 0x20), QColor(0xEE, 0xEE, 0xEE),
                           QColor(0x18, 0x18, 0x18), QColor(0x38, 0x3C, 0x41),
                           QColor(0x8F, 0xD8, 0xFC), Qt::white, QColor(0x30, 0x30, 0x30));
    }
    // Builds one window with every kind of control, measures the resting looks first, and moves
    // the focus only afterwards, because later checks compare against the earlier grabs.
    void readableOnLightAndDark() {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);

        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *prominent = new QPushButton(QStringLiteral("Save"), &window);
        WidgetKit::makeProminent(prominent);
        auto *disabled = new QPushButton(QStringLiteral("Save"), &window);
        WidgetKit::makeProminent(disabled);
        // Disabled after it was made prominent, so the styling has to follow a later change of
        // state.
        disabled->setEnabled(false);
        auto *red = new QPushButton(QStringLiteral("Delete 3 Selected Items"), &window);
        WidgetKit::makeFilled(red, WidgetKit::kFailureColor);
        auto *field = new QLineEdit(&window);
        field->setPlaceholderText(QStringLiteral("Search bookmarks..."));
        auto *row = new QWidget(&window);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setSpacing(0);
        auto *segments = new WidgetKit::SegmentGroup(row);
        for (const char *title : {"Visual", "Command"}) {
            auto *segment = new QToolButton(row);
            segment->setText(QString::fromLatin1(title));
            segments->addSegment(segment);
            rowLayout->addWidget(segment);
        }
        // Segment 1, "Command", is the chosen one from here on. Segment 0 stays plain and serves
        // as the comparison, and later as the control that takes the focus.
        segments->setCurrentIndex(1);
        for (QWidget *w : {static_cast<QWidget *>(prominent), static_cast<QWidget *>(disabled),
                           static_cast<QWidget *>(red), static_cast<QWidget *>(field), row})
            layout->addWidget(w);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Filled buttons: their text on their fill.
        for (QPushButton *button : {prominent, red}) {
            const QImage image = grab(button);
            const QColor fill = face(image);
            QVERIFY2(
                strongest(image, fill) >= 4.5,
                qPrintable(
                    button->text() +
                    QStringLiteral(": %1 on %2").arg(strongest(image, fill)).arg(fill.name())));
        }
        // A disabled one keeps the plain look: not the fill, its text fainter.
        const QImage enabledImage = grab(prominent);
        const QImage disabledImage = grab(disabled);
        // Equal faces would give 1.0, so a disabled button still painted with the fill fails here.
        QVERIFY(contrastRatio(face(disabledImage), face(enabledImage)) > 1.3);
        // Disabled text has no fixed minimum; it only has to be weaker on its own face than the
        // enabled text is on its fill.
        QVERIFY(strongest(disabledImage, face(disabledImage)) <
                strongest(enabledImage, face(enabledImage)));

        // The placeholder on the field.
        const QImage fieldImage = grab(field);
        const QColor base = field->palette().color(QPalette::Base);
        // Four pixels are cut from each side to keep the field's frame out of the search, since a
        // dark frame could reach 4.5 by itself and hide an unreadable placeholder. A 200 x 30
        // image is searched over 192 x 22.
        QVERIFY2(strongest(fieldImage, base, fieldImage.rect().adjusted(4, 4, -4, -4)) >= 4.5,
                 qPrintable(QString::number(strongest(fieldImage, base))));

        // The chosen segment apart from the other, and its text readable on it.
        const QImage chosen = grab(segments->segment(1));
        const QImage other = grab(segments->segment(0));
        QVERIFY2(contrastRatio(face(chosen), face(other)) >= 3.0,
                 qPrintable(face(chosen).name() + " beside " + face(other).name()));
        QVERIFY(strongest(chosen, face(chosen)) >= 4.5);

        // The focus mark on a filled button stands out from the window.
        window.activateWindow();
        prominent->setFocus();
        // Focus arrives through the event loop once the window is active. A grab taken before that
        // would show no ring.
        QTRY_VERIFY(prominent->hasFocus());
        const QImage focused = grab(prominent);
        // The ring is sampled at the button's outer edge, where it meets the window, so the
        // window's colour is what it must differ from.
        const QColor ring = pixel(focused, QPoint(1, focused.height() / 2));
        QVERIFY2(contrastRatio(ring, palette.color(QPalette::Window)) >= 3.0,
                 qPrintable(ring.name()));

        // A control the style draws marks its focus with the same ring.
        QToolButton *plain = qobject_cast<QToolButton *>(segments->segment(0));
        plain->setFocusPolicy(Qt::StrongFocus);
        plain->setFocus();
        QTRY_VERIFY(plain->hasFocus());
        const QImage styled = grab(plain);
        double best = 1.0;
        // The exact column of the ring is left open: the best of the first eight counts. The
        // reference is this same segment's face, grabbed before it had the focus.
        for (int x = 0; x < 8; ++x)
            best = std::max(
                best, contrastRatio(pixel(styled, QPoint(x, styled.height() / 2)), face(other)));
        QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
    }

    // Where the style has no frame to shade or paints the accent itself, the ring
    // still stands out from what lies under it.
    void focusShowsWithoutFrame_data() { readableOnLightAndDark_data(); }
    // Uses the same palettes on a flat button and on the rows of a tree, looking for the ring in
    // the three leftmost pixels at mid-height.
    void focusShowsWithoutFrame() {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);

        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *flat = new QPushButton(QStringLiteral("Select All"), &window);
        flat->setFlat(true);
        auto *outline = new QTreeView(&window);
        outline->setRootIsDecorated(false);
        outline->setHeaderHidden(true);
        QStandardItemModel model;
        // The items have no text, so no glyph can supply the contrast that the ring has to show.
        model.appendRow(new QStandardItem);
        model.appendRow(new QStandardItem);
        outline->setModel(&model);
        layout->addWidget(flat);
        layout->addWidget(outline);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The Tab reason marks this as keyboard focus; some styles draw a focus mark only then.
        flat->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(flat->hasFocus());
        const QImage button = grab(flat);
        const int middle = button.height() / 2;
        const double buttonRing =
            strongest(button, palette.color(QPalette::Window), QRect(0, middle, 3, 1));
        QVERIFY2(buttonRing >= 3.0, qPrintable(QString::number(buttonRing)));

        // The current row, selected and not.
        for (const bool selected : {true, false}) {
            const QModelIndex row = model.index(selected ? 0 : 1, 0);
            // Clear empties the selection while still making the row current. The first pass thus
            // has row 0 current and selected, the second row 1 current on the plain background.
            outline->selectionModel()->setCurrentIndex(
                row, selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
            outline->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(outline->hasFocus());
            const QRect rect = outline->visualRect(row);
            // visualRect() answers in viewport coordinates, so the viewport is grabbed and not the
            // whole tree, whose frame would shift the rows.
            const QImage rows = grab(outline->viewport());
            // The middle of an empty row shows only its background, be it the selection colour or
            // the plain one.
            const QColor fill = pixel(rows, rect.center());
            const double rowRing = strongest(
                rows, fill, QRect(rect.left(), rect.center().y(), 3, 1));
            QVERIFY2(rowRing >= 3.0, qPrintable(QStringLiteral("%1 on %2, selected %3")
                                                    .arg(rowRing)
                                                    .arg(fill.name())
                                                    .arg(selected)));
        }
    }

    // The guidelines' own figures.
    void ratio_data() {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        // The largest possible ratio: (1 + 0.05) / (0 + 0.05) = 21.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
        QTest::newRow("white on #767676") << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
        // The foreground has to be blended over the background first. Alpha 128 leaves a grey of
        // 127 with a luminance of about 0.212, and 1.05 / 0.262 gives 4.0; ignoring alpha would
        // give 21.
        QTest::newRow("half-transparent black on white")
            << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }
    void ratio() {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        // The expected figures are rounded to two decimals, so a small tolerance is needed.
        QVERIFY2(std::abs(contrastRatio(foreground, background) - ratio) < 0.02,
                 qPrintable(QString::number(contrastRatio(foreground, background))));
    }
};

REGISTER_TEST(ContrastTest, "contrast")
#include "tst_contrast.moc"
