#pragma once

#include <QThread>

#include <optional>
#include <string>
#include <vector>

namespace tarvel {

class BatchWindow;

// One batch over files already chosen, run on a thread of its own so that the window's thread keeps its
// event loop. The batch reaches the window only through calls handed to the window's thread. An error
// that ends the batch ends the thread too; its message is kept for the window to show.
class BatchThread : public QThread {
  Q_OBJECT

 public:
  // `windowObject` lives on the window's thread, where every call of `window` is made.
  BatchThread(QObject& windowObject, BatchWindow& window, std::vector<std::string> files);

  // Once the thread has been joined: the message of the error that ended the batch, if one did, in the
  // system's encoding.
  const std::optional<std::string>& Failure() const { return failure_; }

 protected:
  void run() override;

 private:
  QObject& windowObject_;
  BatchWindow& window_;
  std::vector<std::string> files_;
  std::optional<std::string> failure_;
};

}  // namespace tarvel
