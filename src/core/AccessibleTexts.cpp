/*
 * Picks between a Chinese and an English literal by the language set at the moment of the call, so
 * a text already handed out keeps its old language.
 */
#include "core/AccessibleTexts.h"

#include "core/Localization.h"

namespace AccessibleTexts {
namespace {

// Any language but simplified Chinese gets English.
bool chinese() {
    return LocalizationManager::shared().language() == Language::simplifiedChinese;
}

} // namespace

QString clearSearch() {
    return chinese() ? QStringLiteral("清除搜索") : QStringLiteral("Clear search");
}

QString decrease(const QString &valueLabel) {
    return chinese() ? QStringLiteral("减少：") + valueLabel
                     : QStringLiteral("Decrease: ") + valueLabel;
}

QString increase(const QString &valueLabel) {
    return chinese() ? QStringLiteral("增加：") + valueLabel
                     : QStringLiteral("Increase: ") + valueLabel;
}

} // namespace AccessibleTexts
