#pragma once

#include <QPushButton>

namespace tarvel {

// A button that Enter presses as well as Space while it has the focus. The window has no default button,
// so Enter always belongs to the focused one.
class PushButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tarvel
