#pragma once

#include <QWidget>

class QCloseEvent;
class QKeyEvent;

namespace furrowkin {

/// The top-level widget of the settings window. It only turns window events into
/// signals for its controller: a close (title-bar button or close()) becomes
/// willClose, Escape becomes cancelRequested, and Return pressed while no text field
/// has the focus becomes saveRequested (a focused field reports Return itself).
///
/// Escape is read in keyPressEvent on purpose: a QShortcut would swallow every Escape,
/// synthesised ones included, before any widget sees it.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);

signals:
    void willClose();
    void cancelRequested();
    void saveRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace furrowkin
