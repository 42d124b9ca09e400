#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace furrowkin::testing {

/// Collects the log lines (qWarning and friends) written while it lives.
class LogCapture {
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::collect)) { lines().clear(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }
    /// How many lines start with the text.
    static qsizetype count(const QString& prefix) {
        qsizetype n = 0;
        for (const QString& line : lines())
            if (line.startsWith(prefix))
                ++n;
        return n;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines() << message;
    }
    QtMessageHandler m_previous;
};

} // namespace furrowkin::testing
