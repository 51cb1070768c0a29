/*
 * Return and the keypad's Enter click the focused button; other keys get QPushButton's usual
 * handling.
 */
#include "PushButton.h"

#include <QKeyEvent>

namespace tarvel {

void PushButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace tarvel
