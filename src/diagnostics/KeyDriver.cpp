/*
 * Replaces the text of a line edit with synthesised key events and reports how far it got. Focus
 * is taken first, then the old text is selected, then the characters go out one by one as a press
 * and a release. Each step relies on the one before, so the result flags turn true in order and
 * the rest stay false after a failure.
 */
#include "diagnostics/KeyDriver.h"

#include "platform/core/Instant.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace furrowkin {

bool KeyDriver::isKeyWindow(const QWidget* window) {
    return window && QApplication::activeWindow() == window;
}

namespace {

/// The Qt key code that a keyboard would report with the given character.
int keyFor(char32_t character) {
    // For example 'c' gives Qt::Key_A + 2, which is Qt::Key_C; the lower case survives only in the
    // event's text.
    if (character >= U'a' && character <= U'z')
        return Qt::Key_A + static_cast<int>(character - U'a');
    if (character >= 0x20 && character < 0x7F)
        return static_cast<int>(character); // Qt's key codes equal ASCII here
    return Qt::Key_unknown;
}

} // namespace

KeyDriver::TypingResult KeyDriver::typeText(QLineEdit* field, const QString& text) {
    TypingResult result;
    QWidget* window = field ? field->window() : nullptr;
    result.keyBeforeEditing = field && isKeyWindow(window) && field->isVisible() &&
                              field->isEnabled() && (field->focusPolicy() & Qt::ClickFocus);
    if (!result.keyBeforeEditing)
        return result;
    field->setFocus(Qt::OtherFocusReason);
    // Read back rather than assumed, since setFocus may leave the focus elsewhere, for instance on
    // a focus proxy.
    result.hasEditor = QApplication::focusWidget() == field;
    if (!result.hasEditor)
        return result;
    field->selectAll();
    // Empty text sends no characters that would replace the selection, so one Backspace has to
    // delete it.
    if (text.isEmpty())
        sendKey(window, Qt::Key_Backspace, {});
    for (const char32_t character : text.toUcs4())
        sendKey(window, keyFor(character), QString::fromUcs4(&character, 1));
    result.nativeTextEditing = field->text() == text;
    return result;
}

void KeyDriver::sendKey(QWidget* window, int key, const QString& text) {
    if (!window)
        return;
    QWidget* target = QApplication::focusWidget();
    // A focus widget in another window must not receive these keys, so the window's own remembered
    // focus child is taken instead.
    if (!target || target->window() != window)
        target = window->focusWidget();
    if (!target)
        target = window;
    const auto timestamp = static_cast<unsigned long>(systemUptime() * 1000.0);
    // Handling the press may delete the target; the guarded pointer then reads null and the
    // release is skipped.
    QPointer<QWidget> receiver(target);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
    press.setTimestamp(timestamp);
    QApplication::sendEvent(receiver, &press);
    if (!receiver)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, false, 1);
    release.setTimestamp(timestamp);
    QApplication::sendEvent(receiver, &release);
}

void KeyDriver::sendReturn(QWidget* window) {
    sendKey(window, Qt::Key_Return, QStringLiteral("\r"));
}

void KeyDriver::sendEscape(QWidget* window) {
    sendKey(window, Qt::Key_Escape, QString(QChar(0x1B)));
}

} // namespace furrowkin
