#ifndef MODALANSWERER_H
#define MODALANSWERER_H

// Answering the modal dialogs a test opens: exec() blocks the test, so a
// zero-time timer acts once the dialog runs, and looks again every few
// milliseconds until it does.

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

namespace testsupport {

// Calls act(dialog) once the active modal widget is a T. The wait ends with
// context, which owns the timer.
template<typename T, typename Act>
void whenModal(Act act, QObject *context = QCoreApplication::instance())
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog) {
            poll->setInterval(5);
            return;
        }
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start(0);
}

// Answers the next modal dialog and keeps what it showed: an input dialog
// with `answer` (a null string cancels), a message box with `button`
// (NoButton accepts it), anything else by closing it.
class ModalAnswerer : public QObject
{
public:
    QString answer;
    QMessageBox::StandardButton button = QMessageBox::NoButton;

    int seen = 0;
    QString label;   // the input dialog's label
    QString offered; // the input dialog's text before it was answered
    QString text;    // the message box's text
    QString informative; // and its informative text

    void arm()
    {
        whenModal<QWidget>([this](QWidget *modal) { respond(modal); }, this);
    }

private:
    void respond(QWidget *modal)
    {
        ++seen;
        if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            label = input->labelText();
            offered = input->textValue();
            if (answer.isNull()) {
                input->reject();
            } else {
                input->setTextValue(answer);
                input->accept();
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            text = box->text();
            informative = box->informativeText();
            QAbstractButton *choice = button == QMessageBox::NoButton ? nullptr : box->button(button);
            if (choice)
                choice->click();
            else if (button == QMessageBox::NoButton)
                box->accept();
            else
                box->reject(); // the box does not offer that button
        } else {
            modal->close();
        }
    }
};

} // namespace testsupport

#endif // MODALANSWERER_H
