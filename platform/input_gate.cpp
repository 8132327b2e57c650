/*
 * Swallows key, mouse, wheel, touch and context-menu events through an event filter on the
 * application object, from the construction of an InputGate to its destruction. Each swallowed
 * event sets a flag that stays set until clearArrived. Escape and left-button presses are also
 * turned into window messages, with their target window and client point, and handed to the
 * observer before they are dropped.
 */
#include "platform/input_gate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "platform/window_host.h"

namespace window {

namespace {

// The window of this layer that a receiver belongs to: a widget's top-level window, or the widget
// behind a top-level QWindow (real input reaches the QWindow before its widget).
WindowHandle targetOf(QObject* receiver) {
  QWidget* top = nullptr;
  if (auto* widget = qobject_cast<QWidget*>(receiver)) {
    top = widget->window();
  } else if (auto* qwindow = qobject_cast<QWindow*>(receiver)) {
    // The match is made through windowHandle(); a QWindow that belongs to no top-level widget
    // leaves top null.
    for (QWidget* candidate : QApplication::topLevelWidgets())
      if (candidate->windowHandle() == qwindow) top = candidate;
  }
  return top != nullptr && isWindow(top) ? static_cast<WindowHandle>(top) : nullptr;
}

Point clientPointOf(QObject* receiver, const QMouseEvent* mouse) {
  QPointF p = mouse->position();
  // A widget's event position is relative to that widget, so it is mapped to its window; a
  // QWindow's position is already relative to the window. The cast below drops fractions.
  if (auto* widget = qobject_cast<QWidget*>(receiver)) p = widget->mapTo(widget->window(), p);
  return Point{static_cast<int>(p.x()), static_cast<int>(p.y())};
}

}  // namespace

class InputGate::Filter : public QObject {
 public:
  explicit Filter(Observer o) : observer(std::move(o)) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        seen = true;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && observer) observer(targetOf(receiver), wm::kKeyDown, vk::kEscape, 0);
        // Returning true ends delivery here, so a press caught at the QWindow never goes on to its
        // widget and is not reported twice.
        return true;
      }
      case QEvent::MouseButtonPress: {
        seen = true;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && observer) {
          const Point p = clientPointOf(receiver, mouse);
          observer(targetOf(receiver), wm::kLButtonDown, kMkLButton, makePointParam(p.x, p.y));
        }
        return true;
      }
      // These count as arrived input but are not reported to the observer.
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        seen = true;
        return true;
      // The base class answers false, which lets the event go on to its receiver.
      default: return QObject::eventFilter(receiver, event);
    }
  }

  Observer observer;
  bool seen = false;
};

InputGate::InputGate(Observer observer) : filter_(std::make_unique<Filter>(std::move(observer))) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(filter_.get());
}

InputGate::~InputGate() {
  // Runs before filter_ is destroyed; the application may already be gone, hence the null check.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(filter_.get());
}

bool InputGate::arrived() const { return filter_->seen; }

void InputGate::clearArrived() { filter_->seen = false; }

}  // namespace window
