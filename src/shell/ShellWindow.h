#pragma once

#include <QPointer>
#include <QWidget>

// A top-level window whose whole content is one root view. It announces its closing
// so that its owner can forget it; it does not delete itself.
class ShellWindow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `rootView`.
    explicit ShellWindow(QWidget *rootView);

    QWidget *rootView() const { return m_rootView; }

signals:
    void closing(ShellWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> m_rootView;
};
