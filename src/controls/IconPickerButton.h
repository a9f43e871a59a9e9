#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class IconPickerPopup;

// The field in which the user picks a bookmark's or folder's symbol: the symbol and
// its name ("bookmark.fill" while the name is empty). A click opens a fresh searchable
// grid of the catalog below the field; a click on a symbol writes its name back and
// closes the grid. Any name shows, also one outside the catalog.
class IconPickerButton : public QWidget {
    Q_OBJECT
public:
    explicit IconPickerButton(QWidget *parent = nullptr);
    ~IconPickerButton() override;

    QString selection() const { return m_selection; }
    void setSelection(const QString &name); // silent

    // The name drawn: the selection, or "bookmark.fill" while it is empty.
    QString displayIcon() const;
    // The open grid, while there is one.
    IconPickerPopup *popup() const { return m_popup; }
    bool isPickerShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Opens the grid, or closes it while it is shown.
    void togglePicker();

signals:
    void selectionEdited(const QString &name); // the user picked a symbol

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openPicker();
    void choose(const QString &name);
    void retranslate();

    QString m_selection;
    QString m_hint;
    QPointer<IconPickerPopup> m_popup;
    bool m_pressed = false;
};
