// The application's one error display. Every exception that would reach the
// event loop is shown here, in a message box, and the window stays usable.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>

class QWidget;

namespace ravelin {

// Refuses silently: caught like any error, shown by nobody.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Messages of exceptions are Windows-1252 text.
QString ErrorText(const std::exception& e);

// Shows the error (a silent abort shows nothing).
void ShowError(const std::exception& e, QWidget* parent = nullptr);
void ShowErrorText(const QString& text, QWidget* parent = nullptr);

// Tests capture messages instead of opening boxes.
using ErrorSink = std::function<void(const QString&)>;
void SetErrorSink(ErrorSink sink);

// Runs f; an exception that escapes it goes to the error display.
template <typename F>
bool Guarded(F&& f, QWidget* parent = nullptr) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    ShowError(e, parent);
    return false;
  }
}

}  // namespace ravelin
