#pragma once

#include <QString>

// Names a screen reader speaks for controls that show no text of their own (a
// symbol button, a stepper's buttons), in the interface language. Kept apart from
// the interface texts, which list only what is shown.
namespace AccessibleTexts {

QString clearSearch();
// A stepper's buttons, with the label of the value they change.
QString decrease(const QString &valueLabel);
QString increase(const QString &valueLabel);

} // namespace AccessibleTexts
