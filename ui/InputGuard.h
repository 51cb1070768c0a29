#pragma once

#include <QObject>

class QWidget;

namespace tarvel {

// For as long as it lives, every user input to one window and its components is discarded (mouse, keys,
// wheel, touch, and drops), and the busy cursor shows over the program. The components are left enabled,
// so that they keep their normal look.
class InputGuard : public QObject {
 public:
  explicit InputGuard(QWidget& window);
  ~InputGuard() override;

  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  QWidget& window_;
};

}  // namespace tarvel
