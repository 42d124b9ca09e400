#pragma once

class QCoreApplication;

namespace furrowkin {

/// Qt's own Simplified Chinese texts for the texts Qt draws itself (a field's context
/// menu, standard buttons and dialogs), whatever the locale of the session: the program
/// speaks Chinese throughout.
class QtChineseCatalogue {
public:
    /// Loads the catalogue (qtbase_zh_CN from Qt's translations folder, which the package
    /// qt6-translations-l10n installs) into the application. Without it Qt's texts stay
    /// English: returns false and says so once on standard error.
    static bool install(QCoreApplication& application);
};

} // namespace furrowkin
