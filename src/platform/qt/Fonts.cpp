#include "platform/qt/Fonts.h"

#include "platform/core/Fatal.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <array>
#include <cmath>
#include <deque>

namespace furrowkin {
namespace {

constexpr std::array preferredFamilies{"WenQuanYi Micro Hei", "Noto Sans CJK SC"};

bool digitsHaveEqualAdvance(const QString& family) {
    QFont font(family);
    font.setPixelSize(18);
    const QFontMetricsF metrics(font);
    const double zero = metrics.horizontalAdvance(QStringLiteral("0"));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (std::abs(metrics.horizontalAdvance(QString(QChar(digit))) - zero) > 1e-6)
            return false;
    }
    return true;
}

QString chooseFamily(bool monospacedDigits) {
    require(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr,
            "fonts need a QGuiApplication");
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QStringList candidates;
    for (const char* name : preferredFamilies) {
        if (chinese.contains(QLatin1String(name)))
            candidates << QLatin1String(name);
    }
    for (const QString& family : chinese) {
        if (!candidates.contains(family))
            candidates << family;
    }
    if (candidates.isEmpty()) // no CJK font installed: Chinese shows as boxes, digits still work
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (monospacedDigits) {
        for (const QString& family : candidates) {
            if (digitsHaveEqualAdvance(family))
                return family;
        }
    }
    return candidates.front();
}

QFont::Weight qtWeight(FontSpec::Weight weight) {
    switch (weight) {
    case FontSpec::Weight::regular:
        return QFont::Normal;
    case FontSpec::Weight::semibold:
        return QFont::DemiBold;
    case FontSpec::Weight::bold:
        return QFont::Bold;
    }
    return QFont::Normal;
}

} // namespace

QString uiFontFamily(bool monospacedDigits) {
    // Kept on the heap and never destroyed: a font family outlives any QGuiApplication
    // teardown ordering at exit.
    static const QString* const withDigits = new QString(chooseFamily(true));
    static const QString* const plain = new QString(chooseFamily(false));
    return monospacedDigits ? *withDigits : *plain;
}

QFont uiFont(double pixelSize, FontSpec::Weight weight, bool monospacedDigits) {
    QFont font(uiFontFamily(monospacedDigits));
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(qtWeight(weight));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

const QFont& uiFont(const FontSpec& description) {
    struct Entry {
        FontSpec description;
        QFont font;
    };
    // Never destroyed, for the same reason as above. The program uses three or four
    // descriptions, so a linear search is the fastest lookup; a deque keeps the returned
    // references valid while entries are added.
    static auto* const fonts = new std::deque<Entry>();
    for (const Entry& entry : *fonts) {
        if (entry.description == description)
            return entry.font;
    }
    fonts->push_back({description, uiFont(description.pixelSize, description.weight,
                                          description.monospacedDigits)});
    return fonts->back().font;
}

} // namespace furrowkin
