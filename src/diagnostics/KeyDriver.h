#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace furrowkin {

/// Keystrokes as a user's would arrive, for the interaction checks: key events sent
/// through the application to the focused editor.
class KeyDriver {
public:
    /// What typing into a field found, in the order the steps ran.
    struct TypingResult {
        /// The field's window was key and the field could take the keyboard focus.
        bool keyBeforeEditing = false;
        /// After focusing, the application's focus widget was the field itself.
        bool hasEditor = false;
        /// The field's text equals the typed text afterwards.
        bool nativeTextEditing = false;
    };
    /// Focuses `field`, selects all its text and replaces it with `text` through key
    /// events sent via the application to the focused editor, as a user's keystrokes
    /// would arrive. Stops at the first step that fails.
    static TypingResult typeText(QLineEdit* field, const QString& text);
    /// Sends a key press and release without modifiers through the application to the
    /// focus widget of `window` (or to `window` when nothing in it has the focus).
    static void sendKey(QWidget* window, int key, const QString& text);
    static void sendReturn(QWidget* window);
    static void sendEscape(QWidget* window);
    /// The window is the application's active (key) window.
    static bool isKeyWindow(const QWidget* window);
};

} // namespace furrowkin
