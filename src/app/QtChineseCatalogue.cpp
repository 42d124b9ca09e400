#include "app/QtChineseCatalogue.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

namespace furrowkin {

bool QtChineseCatalogue::install(QCoreApplication& application) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The application owns the translator, so it lives as long as the texts it gives.
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    std::fprintf(stderr,
                 "furrowkin：在 %s 找不到 Qt 的中文翻译（qt6-translations-l10n 未安装？），"
                 "Qt 自带的文字（右键菜单、标准按钮）将显示为英文\n",
                 qPrintable(folder));
    std::fflush(stderr);
    return false;
}

} // namespace furrowkin
