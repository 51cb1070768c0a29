#include "SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

#include "WholeNumber.h"

namespace tarvel {

namespace {

bool IsEnter(const QKeyEvent& event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

// Keys held with Ctrl, Alt or Meta are commands, such as the clipboard's, not typing.
bool IsCommand(const QKeyEvent& event) {
  return (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

bool IsPageKey(const QKeyEvent& event) {
  return event.key() == Qt::Key_PageUp || event.key() == Qt::Key_PageDown;
}

bool IsAcceptedCharacter(QChar character, const QString& decimalSeparator) {
  return (character >= u'0' && character <= u'9') || character == u'+' || character == u'-' ||
         character == decimalSeparator || character.category() == QChar::Other_Control;
}

// Enter is discarded too: the window has no default button for it to press.
bool IsDiscardedTyping(const QKeyEvent& event, const QString& decimalSeparator) {
  if (IsEnter(event)) return true;
  const QString typed = event.text();
  if (IsCommand(event) || typed.isEmpty() || typed == decimalSeparator) return false;
  return !std::all_of(typed.begin(), typed.end(),
                      [&](QChar character) { return IsAcceptedCharacter(character, decimalSeparator); });
}

}  // namespace

SpinEdit::SpinEdit(std::int32_t minValue, std::int32_t maxValue, QWidget* parent)
    : QAbstractSpinBox(parent), minValue_(minValue), maxValue_(maxValue) {
  connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::Changed);
}

std::int32_t SpinEdit::Value() const { return ReadWholeNumber(text()).value_or(minValue_); }

std::int32_t SpinEdit::ValueWithinLimits() const { return WithinLimits(Value()); }

void SpinEdit::SetValue(std::int64_t value) { lineEdit()->setText(QString::number(WithinLimits(value))); }

// Any text may stand in the box; what it means is decided only when it is read.
QValidator::State SpinEdit::validate(QString&, int&) const { return QValidator::Intermediate; }

// Every way of stepping moves the value by exactly one, whatever modifier is held.
void SpinEdit::stepBy(int steps) { SetValue(std::int64_t{Value()} + (steps > 0 ? 1 : -1)); }

// A step starts from what the text reads as, so it is always possible; at a limit the value stays there.
QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

void SpinEdit::keyPressEvent(QKeyEvent* event) {
  if (IsPageKey(*event)) {
    event->ignore();
    return;
  }
  if (IsDiscardedTyping(*event, locale().decimalPoint())) {
    QApplication::beep();
    event->accept();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
}

// Only the arrow buttons and the arrow keys move the value, never a stray turn of the wheel.
void SpinEdit::wheelEvent(QWheelEvent* event) { event->ignore(); }

void SpinEdit::focusOutEvent(QFocusEvent* event) {
  BringWithinLimits();
  QAbstractSpinBox::focusOutEvent(event);
}

std::int32_t SpinEdit::WithinLimits(std::int64_t value) const {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, minValue_, maxValue_));
}

// A text that holds no whole number stays as it is, and goes on reading as the minimum.
void SpinEdit::BringWithinLimits() {
  std::optional<std::int32_t> number = ReadWholeNumber(text());
  if (number && WithinLimits(*number) != *number) SetValue(*number);
}

}  // namespace tarvel
