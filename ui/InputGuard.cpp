#include "InputGuard.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace tarvel {

namespace {

bool IsUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return event.isInputEvent();
  }
}

}  // namespace

// The filter sits on the application, which sees each event before the component it is meant for.
InputGuard::InputGuard(QWidget& window) : window_(window) {
  QApplication::instance()->installEventFilter(this);
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

InputGuard::~InputGuard() {
  QApplication::restoreOverrideCursor();
  QApplication::instance()->removeEventFilter(this);
}

bool InputGuard::eventFilter(QObject* receiver, QEvent* event) {
  return receiver->isWidgetType() && static_cast<QWidget*>(receiver)->window() == &window_ &&
         IsUserInput(*event);
}

}  // namespace tarvel
