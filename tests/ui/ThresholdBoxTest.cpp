/*
 * Exercises the spin box that edits a threshold, and the whole-number reader behind it, by
 * simulating pasting, typing, key presses and clicks on the arrows. Before each test function and
 * each data row, init shows a fresh window holding the box and a button, sets the box to the
 * minimum and gives it the focus. Cleanup destroys that window, so nothing carries over between
 * rows. Paste puts text in through the clipboard, which skips the box's filter on typed
 * characters, and Take turns a Step into a key press or a click on an arrow's centre.
 */
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <limits>
#include <memory>

#include "SpinEdit.h"
#include "WholeNumber.h"

namespace tarvel {

namespace {

constexpr std::int32_t Minimum = 0;
// The box's upper limit; the rows expect every clamped value above it to show as "32768".
constexpr std::int32_t Maximum = 32768;

// Each way of asking the box to step; PageUpKey is here to show that Page Up does not step.
enum class Step { UpKey, DownKey, CtrlUpKey, PageUpKey, UpArrow, DownArrow };

}  // namespace

}  // namespace tarvel

// Lets addColumn<Step> and QFETCH keep a Step in a data row; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(tarvel::Step)

namespace tarvel {

// The box and a button beside it that can take the focus from it.
class ThresholdBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Keyboard input and focus only reach a window that is active, so init waits for that, then
  // checks that the box has the focus that the Tab and typing tests rely on.
  void init() {
    host = std::make_unique<QWidget>();
    host->resize(200, 80);
    // The box and the button are children of host, so deleting host deletes both.
    box = new SpinEdit(Minimum, Maximum, host.get());
    box->setGeometry(8, 8, 81, 26);
    next = new QPushButton("next", host.get());
    next->setGeometry(8, 42, 81, 26);
    box->SetValue(Minimum);
    host->show();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
  }

  // Deleting host deletes box and next; their pointers dangle until the next init sets them again.
  void cleanup() { host.reset(); }

  void readsTheWholeNumberInATextOrNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isWholeNumber");
    QTest::addColumn<int>("number");
    const int largest = std::numeric_limits<std::int32_t>::max();
    const int smallest = std::numeric_limits<std::int32_t>::min();

    QTest::newRow("digits") << "12345" << true << 12345;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("leading blanks") << "   12" << true << 12;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("minus sign after blanks") << "  -7" << true << -7;
    // "$" marks hexadecimal: "$1F" is 1×16 + 15 = 31.
    QTest::newRow("hexadecimal") << "$1F" << true << 31;
    QTest::newRow("hexadecimal in lower case") << "$ff" << true << 255;
    // The sign comes before the mark: "-$10" is -(1×16) = -16.
    QTest::newRow("negative hexadecimal") << "-$10" << true << -16;
    QTest::newRow("largest") << "2147483647" << true << largest;
    QTest::newRow("smallest") << "-2147483648" << true << smallest;
    QTest::newRow("largest in hexadecimal") << "$7FFFFFFF" << true << largest;

    // In rows that read nothing, the number 0 is never compared.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    QTest::newRow("decimal fraction") << "1.5" << false << 0;
    // Only spaces before the digits are allowed: a trailing blank, a blank inside and a leading
    // tab are all refused.
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("tab before") << "\t12" << false << 0;
    QTest::newRow("letters after digits") << "12a" << false << 0;
    QTest::newRow("hexadecimal mark only") << "$" << false << 0;
    QTest::newRow("no hexadecimal digit") << "$G" << false << 0;
    QTest::newRow("hexadecimal without its mark") << "1F" << false << 0;
    QTest::newRow("C notation") << "0x10" << false << 0;
    QTest::newRow("other script's digits") << QString::fromUtf8("\u0661\u0662") << false << 0;
    // One past either end of the 32-bit range is refused rather than wrapped around.
    QTest::newRow("one above the largest") << "2147483648" << false << 0;
    QTest::newRow("one below the smallest") << "-2147483649" << false << 0;
    // $80000000 is 2147483648, one above the largest.
    QTest::newRow("hexadecimal above the largest") << "$80000000" << false << 0;
    QTest::newRow("far too many digits") << "99999999999999999999999" << false << 0;
  }

  void readsTheWholeNumberInATextOrNothing() {
    QFETCH(QString, text);
    QFETCH(bool, isWholeNumber);
    QFETCH(int, number);
    std::optional<std::int32_t> read = ReadWholeNumber(text);
    QCOMPARE(read.has_value(), isWholeNumber);
    // The number is checked only when the reader found one.
    if (isWholeNumber) QCOMPARE(*read, number);
  }

  // Whatever is pasted stays; when the focus leaves, only a whole number beyond a limit changes.
  void bringsAWholeNumberWithinTheLimitsWhenTheFocusLeaves_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("value");

    // Only a whole number beyond a limit is replaced: 40000 becomes the maximum, in both the text
    // and the value.
    QTest::newRow("above the maximum") << "40000"
                                       << "32768" << 32768;
    QTest::newRow("below the minimum") << "-1"
                                       << "0" << 0;
    QTest::newRow("the smallest number") << "-2147483648"
                                         << "0" << 0;
    QTest::newRow("hexadecimal above the maximum") << "$10000"
                                                   << "32768" << 32768;
    QTest::newRow("the maximum") << "32768"
                                 << "32768" << 32768;
    // A whole number within the limits keeps its pasted form ("  12", "$1F"), while Value reads it
    // as 12 or 31.
    QTest::newRow("leading blanks") << "  12"
                                    << "  12" << 12;
    QTest::newRow("hexadecimal") << "$1F"
                                 << "$1F" << 31;
    // Text that is not a whole number stays as pasted, and Value is 0, the value init set.
    QTest::newRow("decimal fraction") << "1.5"
                                      << "1.5" << 0;
    QTest::newRow("letters") << "abc"
                             << "abc" << 0;
    // 99999999999 is too large for 32 bits, so it is not a whole number and is not clamped, unlike
    // 40000.
    QTest::newRow("too large for any number") << "99999999999"
                                              << "99999999999" << 0;
    QTest::newRow("empty") << ""
                           << "" << 0;
  }

  void bringsAWholeNumberWithinTheLimitsWhenTheFocusLeaves() {
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    QFETCH(int, value);
    Paste(pasted);
    // Pasting keeps every character, including ones that the typing filter would drop.
    QCOMPARE(box->text(), pasted);
    // Tab moves the focus to the button, and that focus change triggers the clamp.
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
    QCOMPARE(box->text(), shown);
    QCOMPARE(box->Value(), value);
  }

  void keepsOnlyTheCharactersThatMayBeTyped_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("digits") << "en"
                            << "0123456789"
                            << "0123456789";
    QTest::newRow("signs") << "en"
                           << "+-"
                           << "+-";
    QTest::newRow("letters are discarded") << "en"
                                           << "1a2"
                                           << "12";
    // "$" cannot be typed even though it can be pasted, and "F" is a letter, so only "1" remains.
    QTest::newRow("the hexadecimal mark is discarded") << "en"
                                                       << "$1F"
                                                       << "1";
    QTest::newRow("blanks are discarded") << "en"
                                          << " 5 "
                                          << "5";
    // keyClicks sends "\b" as Backspace, so "12" loses its "2" before "3" is typed, which gives
    // "13".
    QTest::newRow("Backspace is a control key") << "en"
                                                << "12\b3"
                                                << "13";
    QTest::newRow("the locale's decimal point") << "en"
                                                << "1.5"
                                                << "1.5";
    QTest::newRow("the locale's decimal comma") << "de"
                                                << "1,5"
                                                << "1,5";
    // Under "de" the decimal separator is ",", so "." is dropped and "1.5" becomes "15".
    QTest::newRow("another locale's decimal point") << "de"
                                                    << "1.5"
                                                    << "15";
  }

  void keepsOnlyTheCharactersThatMayBeTyped() {
    QFETCH(QString, language);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    box->setLocale(QLocale(language));
    // Selecting all first lets the typed text replace the "0" that init set.
    box->selectAll();
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), shown);
  }

  // Enter neither finishes the editing nor goes on to the window, where it could press a button.
  void discardsEnter() {
    QSignalSpy finished(box, &QAbstractSpinBox::editingFinished);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, "\r");
      // The event is marked ignored first, so the accepted state checked below shows that the box
      // took it; an ignored key would travel on to the window.
      press.ignore();
      QApplication::sendEvent(box, &press);
      QVERIFY(press.isAccepted());
    }
    QCOMPARE(finished.count(), 0);
    // The text is still the "0" that init set.
    QCOMPARE(box->text(), QString("0"));
  }

  void stepsByOneWithinTheLimits_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("shown");

    QTest::newRow("up key") << "7" << Step::UpKey << "8";
    QTest::newRow("down key") << "7" << Step::DownKey << "6";
    QTest::newRow("up arrow") << "7" << Step::UpArrow << "8";
    QTest::newRow("down arrow") << "7" << Step::DownArrow << "6";
    QTest::newRow("up key with Ctrl") << "7" << Step::CtrlUpKey << "8";
    QTest::newRow("page up does not step") << "7" << Step::PageUpKey << "7";
    QTest::newRow("up at the maximum") << "32768" << Step::UpKey << "32768";
    QTest::newRow("down at the minimum") << "0" << Step::DownKey << "0";
    // Stepping from a value beyond a limit lands on the limit: 40000 goes down to 32768, not to
    // 39999.
    QTest::newRow("down from above the maximum") << "40000" << Step::DownKey << "32768";
    QTest::newRow("up from below the minimum") << "-5" << Step::UpArrow << "0";
    // "1.5" is not a whole number, yet stepping up shows "1", which is the 0 that init set plus
    // one.
    QTest::newRow("up from no whole number") << "1.5" << Step::UpKey << "1";
    // Stepping up from the largest 32-bit number shows the maximum rather than overflowing.
    QTest::newRow("up from the largest number") << "2147483647" << Step::UpKey << "32768";
  }

  void stepsByOneWithinTheLimits() {
    QFETCH(QString, pasted);
    QFETCH(Step, step);
    QFETCH(QString, shown);
    Paste(pasted);
    Take(step);
    QCOMPARE(box->text(), shown);
  }

 private:
  // Selecting everything first means the clipboard text replaces the whole content. This
  // overwrites the system clipboard.
  void Paste(const QString& text) {
    QApplication::clipboard()->setText(text);
    box->selectAll();
    QTest::keySequence(box, QKeySequence::Paste);
  }

  // Each case returns the result of a void call; every Step value has its own case.
  void Take(Step step) {
    switch (step) {
      case Step::UpKey:
        return QTest::keyClick(box, Qt::Key_Up);
      case Step::DownKey:
        return QTest::keyClick(box, Qt::Key_Down);
      case Step::CtrlUpKey:
        return QTest::keyClick(box, Qt::Key_Up, Qt::ControlModifier);
      case Step::PageUpKey:
        return QTest::keyClick(box, Qt::Key_PageUp);
      case Step::UpArrow:
        return QTest::mouseClick(box, Qt::LeftButton, {}, ArrowCentre(QStyle::SC_SpinBoxUp));
      case Step::DownArrow:
        return QTest::mouseClick(box, Qt::LeftButton, {}, ArrowCentre(QStyle::SC_SpinBoxDown));
    }
  }

  // Asks the box's style where it draws the given arrow and returns that rectangle's centre in the
  // box's coordinates.
  QPoint ArrowCentre(QStyle::SubControl arrow) const {
    QStyleOptionSpinBox option;
    option.initFrom(box);
    // All three parts and both step directions are set, so the style lays out the arrows as on a
    // box that can step both ways.
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return box->style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, box).center();
  }

  // Owns the window; box and next are owned by it through their parent.
  std::unique_ptr<QWidget> host;
  SpinEdit* box = nullptr;
  QPushButton* next = nullptr;
};

}  // namespace tarvel

// QTEST_MAIN creates the QApplication that the widgets and the clipboard need; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tarvel::ThresholdBoxTest)
#include "ThresholdBoxTest.moc"
