#include "controls/OpenTargetEditor.h"

#include <QFormLayout>

OpenTargetEditor::OpenTargetEditor(QWidget *parent) : QWidget(parent) {
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
}

OpenTargetConfig OpenTargetEditor::config() const {
    return OpenTargetConfig{.kind = m_kind, .path = m_path, .url = m_url, .app = m_app};
}

void OpenTargetEditor::setValues(OpenTargetKind kind, const QString &targetPath,
                                 const QString &urlText, const std::optional<QString> &app) {
    m_kind = kind;
    m_path = targetPath;
    m_url = urlText;
    m_app = app;
}

void OpenTargetEditor::setTargetPanel(TargetPanel panel) {
    m_targetPanel = std::move(panel);
}
bool OpenTargetEditor::handleDrop(const QMimeData *) {
    return false;
}
void OpenTargetEditor::refresh() {}
ApplicationChooser *OpenTargetEditor::applicationChooser() const {
    return nullptr;
}
void OpenTargetEditor::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
}
bool OpenTargetEditor::eventFilter(QObject *o, QEvent *e) {
    return QWidget::eventFilter(o, e);
}
void OpenTargetEditor::buildRows() {}
void OpenTargetEditor::retranslate() {}
void OpenTargetEditor::pickKind(OpenTargetKind) {}
void OpenTargetEditor::chooseTarget() {}
void OpenTargetEditor::chooseApplication() {}
void OpenTargetEditor::useDefaultApp() {}
void OpenTargetEditor::setRowShown(QWidget *, bool) {}
