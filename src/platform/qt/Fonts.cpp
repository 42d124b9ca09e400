#include "platform/qt/Fonts.h"

#include "platform/core/Fatal.h"
#include "platform/posix/FileMappings.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <deque>

namespace furrowkin {
namespace {

constexpr std::array preferredFamilies{"WenQuanYi Micro Hei", "Noto Sans CJK SC"};

/// How long after the last burst of text layout the font files' pages are given back:
/// a new font's first texts, the launch's first frames and the label's first changes
/// all come within it.
constexpr int fontPagesSettleMilliseconds = 3000;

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
    // Its first texts read the font file and fontconfig's caches (fallbacks).
    releaseFontPagesSoon();
    return fonts->back().font;
}

bool isFontDataPath(std::string_view path) {
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.remove_suffix(deleted.size());
    const std::size_t slash = path.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // fontconfig's caches: "<hash>-le64.cache-<version>" in a folder named fontconfig.
    if ((folder.ends_with("/fontconfig") || folder == "fontconfig") &&
        name.find(".cache-") != std::string_view::npos)
        return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    constexpr std::array<std::string_view, 8> fontExtensions{"ttf", "ttc", "otf", "otc",
                                                             "pfb", "pfa", "pcf", "bdf"};
    return std::find(fontExtensions.begin(), fontExtensions.end(), extension) !=
           fontExtensions.end();
}

long long releaseFontPages() {
    return posix::releaseFilePages(isFontDataPath);
}

void releaseFontPagesSoon() {
    // Owned by the application, so that it goes with it (tests make one after another).
    static QPointer<QTimer> timer;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    if (timer == nullptr) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(fontPagesSettleMilliseconds);
        QObject::connect(timer, &QTimer::timeout, timer, [] { releaseFontPages(); });
    }
    timer->start();
}

} // namespace furrowkin
