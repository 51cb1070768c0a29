#pragma once

#include <QAbstractSpinBox>

#include <cstdint>

namespace tarvel {

// A box for a whole number between two limits, with arrow buttons. Its text is kept as the user typed or
// pasted it: only typed characters are filtered, so a pasted text may be anything, and a text that holds no
// whole number reads as the minimum. A whole number beyond a limit is brought to that limit when the focus
// leaves the box.
class SpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  SpinEdit(std::int32_t minValue, std::int32_t maxValue, QWidget* parent = nullptr);

  std::int32_t Value() const;
  // The value as it will read once the focus leaves the box: brought within the limits.
  std::int32_t ValueWithinLimits() const;
  // Shows `value`, brought within the limits.
  void SetValue(std::int64_t value);

  QValidator::State validate(QString& input, int& pos) const override;
  void stepBy(int steps) override;

 signals:
  // The text changed, by typing, pasting, stepping or SetValue.
  void Changed();

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::int32_t WithinLimits(std::int64_t value) const;
  void BringWithinLimits();

  const std::int32_t minValue_;
  const std::int32_t maxValue_;
};

}  // namespace tarvel
