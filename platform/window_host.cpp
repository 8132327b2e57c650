#include "platform/window_host.h"

#include "platform/dialogs.h"
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QThread>
#include <QWindow>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/device_frame.h"
#include "platform/files.h"
#include "platform/input_hold.h"
#include "platform/switches.h"
#include "platform/utf.h"

namespace window {
namespace {

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 101);
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::User + 102);
const QEvent::Type kSentMessageEvent = static_cast<QEvent::Type>(QEvent::User + 103);

struct PostedMessage : QEvent {
  PostedMessage(std::uint32_t m, WParam w, LParam l) : QEvent(kPostedMessageEvent), message(m), wParam(w), lParam(l) {}
  std::uint32_t message;
  WParam wParam;
  LParam lParam;
};

// A message sent from another thread: the sender waits on `answer` for the procedure's result.
struct SentAnswer {
  std::mutex lock;
  std::condition_variable ready;
  bool done = false;
  LResult result = 0;
};

struct SentMessage : QEvent {
  SentMessage(std::uint32_t m, WParam w, LParam l, std::shared_ptr<SentAnswer> a)
      : QEvent(kSentMessageEvent), message(m), wParam(w), lParam(l), answer(std::move(a)) {}
  std::uint32_t message;
  WParam wParam;
  LParam lParam;
  std::shared_ptr<SentAnswer> answer;
};

struct QuitMessage : QEvent {
  explicit QuitMessage(int c) : QEvent(kQuitEvent), code(c) {}
  int code;
};

class HostWidget;
void raiseWindowsHolding(HostWidget* w);

// The placement log (KD_CUT_PLACELOG names the file): a line when the program places a window (or
// it is restored from maximised) and one when that placement has settled, with the frame then in
// device pixels, and one when the window is seen maximised, so that a test acts on the window once
// the program has seen what it waits for, not after some time. Windows are named by their X window
// number (0 before the window is made).
void logPlacement(const QWidget& w, const char* what, const QRect* frame) {
  static const std::u16string path = envString("KD_CUT_PLACELOG");
  if (path.empty()) return;
  char line[160];
  const auto id = static_cast<unsigned long long>(w.internalWinId());
  if (frame)
    std::snprintf(line, sizeof line, "placement %s window=%llu frame=%d,%d,%d,%d\n", what, id, frame->x(), frame->y(),
                  frame->width(), frame->height());
  else
    std::snprintf(line, sizeof line, "placement %s window=%llu\n", what, id);
  platform::appendToFile(wideToUtf8(path), line);
}

// Windows that exist: posting threads check membership under the lock, so a post to a window
// that is being destroyed is refused instead of touching freed memory.
std::mutex liveMutex;
std::unordered_set<HostWidget*> liveWindows;

std::atomic<std::int64_t> paintsCompleted{0};
WindowHandle captureHolder = nullptr;
int pumpDepth = 0;
// How deep window-procedure calls nest now, and the calls a pump made at its own level (the
// messages it handled; what a procedure sends while handling one is not counted again).
int procedureDepth = 0;
int countedDepth = -1;
int countedCalls = 0;
bool quitPending = false;
int quitCode = 0;

Rect toRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

WParam mouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  WParam f = 0;
  if (buttons & Qt::LeftButton) f |= kMkLButton;
  if (buttons & Qt::RightButton) f |= kMkRButton;
  if (mods & Qt::ShiftModifier) f |= kMkShift;
  if (mods & Qt::ControlModifier) f |= kMkControl;
  return f;
}

// The modifier keys as they were when the key message being handled was made, as the keyboard
// state of a message queue is: a handler reads the Ctrl and Shift of its own key, not those of a
// later moment. Outside a key message the keyboard is asked.
Qt::KeyboardModifiers keyStateOfMessage;
int keyStateDepth = 0;

struct KeyStateScope {
  Qt::KeyboardModifiers saved;
  explicit KeyStateScope(Qt::KeyboardModifiers now) : saved(keyStateOfMessage) {
    keyStateOfMessage = now;
    ++keyStateDepth;
  }
  ~KeyStateScope() {
    keyStateOfMessage = saved;
    --keyStateDepth;
  }
  KeyStateScope(const KeyStateScope&) = delete;
  KeyStateScope& operator=(const KeyStateScope&) = delete;
};

WParam virtualKeyOf(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::KeypadModifier) {
    if (key == Qt::Key_Plus) return vk::kAdd;
    if (key == Qt::Key_Minus) return vk::kSubtract;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WParam>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WParam>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vk::kF1 + static_cast<WParam>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return vk::kBack;
    case Qt::Key_Tab: return vk::kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::kReturn;
    case Qt::Key_Shift: return vk::kShift;
    case Qt::Key_Control: return vk::kControl;
    case Qt::Key_Alt: return vk::kMenu;
    case Qt::Key_Escape: return vk::kEscape;
    case Qt::Key_Space: return vk::kSpace;
    case Qt::Key_PageUp: return vk::kPrior;
    case Qt::Key_PageDown: return vk::kNext;
    case Qt::Key_End: return vk::kEnd;
    case Qt::Key_Home: return vk::kHome;
    case Qt::Key_Left: return vk::kLeft;
    case Qt::Key_Up: return vk::kUp;
    case Qt::Key_Right: return vk::kRight;
    case Qt::Key_Down: return vk::kDown;
    case Qt::Key_Insert: return vk::kInsert;
    case Qt::Key_Delete: return vk::kDelete;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return vk::kOemPlus;
    case Qt::Key_Minus: return vk::kOemMinus;
    default: return 0;
  }
}

// Whether one unit of a key's text becomes a character message. The design's platform makes none
// for Delete (X11 gives it DEL), DEL and the C1 controls, nor for the printable text of a key
// pressed with Ctrl or Alt (Ctrl+1, Ctrl+=, Alt+A are shortcuts, not typing); AltGr's text does
// type, and X11 reports AltGr as the level-3 shift (GroupSwitchModifier), apart from Ctrl and Alt.
// The control characters the typing rules act on (Backspace, Tab, line feed, Enter, Esc) pass.
bool keyUnitMakesCharacter(char16_t unit, Qt::KeyboardModifiers modifiers) {
  if (unit < 0x20) return true;
  if (!isPrintableUnit(unit)) return false;
  if (modifiers & Qt::GroupSwitchModifier) return true;
  return !(modifiers & (Qt::ControlModifier | Qt::AltModifier));
}

Qt::WindowFlags frameFlags(FrameStyle style) {
  switch (style) {
    case FrameStyle::FixedDialog:
      return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    case FrameStyle::Tool: return Qt::Tool | Qt::FramelessWindowHint;
    case FrameStyle::Overlapped: break;
  }
  return Qt::Window;
}

// A window with an owner is a dialog to the window manager: only a dialog's transient parent is
// handed on to it (WM_TRANSIENT_FOR).
Qt::WindowFlags flagsFor(FrameStyle style, bool owned) {
  const Qt::WindowFlags flags = frameFlags(style);
  if (!owned || (flags & Qt::WindowType_Mask) != Qt::Window) return flags;
  return (flags & ~Qt::WindowFlags(Qt::WindowType_Mask)) | Qt::Dialog;
}

// Receives the queued quit so that it is seen in order with the other posted messages.
class QuitCarrier : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kQuitEvent) return QObject::event(e);
    const int code = static_cast<QuitMessage*>(e)->code;
    if (pumpDepth > 0) {
      quitPending = true;
      quitCode = code;
    } else {
      QCoreApplication::exit(code);
    }
    return true;
  }
};

QuitCarrier& quitCarrier() {
  static QuitCarrier* carrier = new QuitCarrier;  // lives for the process, like the queue it serves
  return *carrier;
}

class HostWidget : public QWidget {
 public:
  explicit HostWidget(WindowProcedure proc) : procedure(proc) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    std::lock_guard<std::mutex> lock(liveMutex);
    liveWindows.insert(this);
  }
  ~HostWidget() override {
    std::lock_guard<std::mutex> lock(liveMutex);
    liveWindows.erase(this);
  }

  LResult call(std::uint32_t message, WParam w, LParam l) {
    if (destroying && message != wm::kDestroy) return 0;
    const HandlerScope handling(*this);
    if (procedureDepth == countedDepth) ++countedCalls;
    ++procedureDepth;
    const LResult result = procedure(this, message, w, l);
    --procedureDepth;
    return result;
  }

  // A handler of the window (any Qt event, any call of the procedure) may pump messages, and a
  // message pumped there may destroy the window: it is then freed only once the last of its
  // handlers has returned, so that none of them goes on with a freed widget.
  struct HandlerScope {
    HostWidget& widget;
    explicit HandlerScope(HostWidget& w) : widget(w) { ++widget.handlersRunning; }
    ~HandlerScope() {
      if (--widget.handlersRunning == 0 && widget.freeWhenIdle) {
        widget.freeWhenIdle = false;
        widget.deleteLater();
      }
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
  };
  // Frees the window now when none of its handlers runs, else when the last one returns.
  void freeWhenHandlersEnd() {
    if (handlersRunning > 0) freeWhenIdle = true;
    else deleteLater();
  }

  // The minimum size the procedure asks for, without the frame: counted with the frame's extents in
  // device pixels once they are known (the toolkit's own may lag behind a new frame), and held to
  // what the available area holds in device pixels (at a fractional scale the toolkit maps a
  // minimum counted in its own numbers to as much as a pixel more, which the window manager would
  // then enforce past the edge).
  void applyMinimumSize() {
    if (style == FrameStyle::FixedDialog) return;
    MinMaxInfo info;
    call(wm::kGetMinMaxInfo, 0, reinterpret_cast<LParam>(&info));
    QSize least(std::max(0, info.minTrackWidth), std::max(0, info.minTrackHeight));
    if (extentsKnown) {
      const DeviceScale s = deviceScaleOf(*this);
      const QMargins& e = knownExtents;
      least = QSize(s.lengthAtLeast(std::max(0, s.length(least.width()) - e.left() - e.right())),
                    s.lengthAtLeast(std::max(0, s.length(least.height()) - e.top() - e.bottom())));
      const QRect area = deviceWorkArea(*this);
      if (!area.isEmpty()) least = least.boundedTo(clientPlacing(s, area, area, e).size());
    } else {
      least = (least - (frameGeometry().size() - size())).expandedTo(QSize(0, 0));
    }
    const OwnRequest ownRequest(*this);
    setMinimumSize(least);
  }

  // While the program asks for a geometry, the toolkit reports it at once as if the window manager
  // had answered: those reports are no look at the window (its answer comes later).
  struct OwnRequest {
    HostWidget& widget;
    explicit OwnRequest(HostWidget& w) : widget(w) { ++widget.asking; }
    ~OwnRequest() {
      --widget.asking;
      widget.noteAskedSize(deviceScaleOf(widget).rect(widget.geometry()).size());
    }
    OwnRequest(const OwnRequest&) = delete;
    OwnRequest& operator=(const OwnRequest&) = delete;
  };

  // The toolkit keeps a resizable window's minimum size: the window is placed at the size it gets.
  QSize leastClient() const { return style == FrameStyle::FixedDialog ? QSize() : minimumSize(); }

  // Places the frame at `want` (device pixels) inside `area` with the extents the window has now,
  // in one request that holds position and size: a size asked for alone carries the position the
  // toolkit last heard of, which lags while the window manager is still answering earlier
  // requests, and would put the window back there if it came last.
  void placeInDevicePixels(const QRect& want, const QRect& area, const QMargins& extents) {
    const DeviceScale s = deviceScaleOf(*this);
    const QRect target = clientPlacing(s, want, area, extents, leastClient());
    QSize client = target.size();
    if (style != FrameStyle::FixedDialog) client = client.boundedTo(maximumSize());
    noteAskedPosition(s.point(target.topLeft()), extents);
    const OwnRequest ownRequest(*this);
    if (style == FrameStyle::FixedDialog) setFixedSize(client);
    setGeometry(QRect(target.topLeft(), client));
  }

  // The positions and client sizes the program asked the window manager for lately (device pixels):
  // its answer moves or sizes the window so, which is no move of the user's. Every request the
  // toolkit sends carries its present position, so that is noted as well whenever it changes.
  static constexpr int kAskedKept = 8;
  void noteAskedSize(const QSize& client) {
    askedSize[askedSizeNext] = client;
    askedSizeNext = (askedSizeNext + 1) % kAskedKept;
  }
  bool wasAskedSize(const QSize& client) const {
    for (const QSize& size : askedSize)
      if (std::abs(size.width() - client.width()) <= 2 && std::abs(size.height() - client.height()) <= 2) return true;
    return false;
  }
  void noteAskedPosition(const QPoint& client, const QMargins& extents) {
    askedClient[askedNext] = client;
    askedFrame[askedNext] = client - QPoint(extents.left(), extents.top());
    askedNext = (askedNext + 1) % kAskedKept;
  }
  void noteToolkitPosition() {
    const DeviceScale s = deviceScaleOf(*this);
    const QPoint client = s.point(geometry().topLeft());
    const QPoint frame = s.point(frameGeometry().topLeft());
    noteAskedPosition(client, QMargins(client.x() - frame.x(), client.y() - frame.y(), 0, 0));
  }
  bool wasAskedFor(const DeviceFrame& f) const {
    const auto near = [](QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1; };
    for (int i = 0; i < kAskedKept; ++i)
      if (near(f.client.topLeft(), askedClient[i]) || near(f.outer().topLeft(), askedFrame[i])) return true;
    return false;
  }

  // The window manager frames a window only once it is shown, and frames it anew when its style
  // changes, each time after the program asked for a placement with the frame it knew then (none,
  // or the frame of the other style); on the way it may apply the minimum size or its own
  // placement first. So what it does to a placement is fitted: when the frame's extents change, the
  // minimum size is set again without them, and a window the program placed whose frame leaves the
  // screen's available area is narrowed and moved into it, for as long as the placement settles
  // (see watchForFrame; one fit spent on a passing frame would leave the window where the last
  // change puts it). A move or size of the user's stands, whenever it is made: any change while a
  // button is held on the frame (the window manager moves and sizes windows by it), and a move out
  // of the area to a place the program did not ask for, in the same frame, at a size the window
  // had or the program asked for. It ends the fitting until the program places the window again.
  // Every look is taken in device pixels, as the X server holds the window.
  void frameMaybeKnown() {
    if (destroying || !isVisible()) return;
    DeviceFrame now;
    if (!readDeviceFrame(*this, &now)) return;
    if (!now.framed) {
      looked = false;
      return;
    }
    const bool reframed = !looked || now.extents != lastLook.extents;
    const bool changed = reframed || now.client != lastLook.client;
    // A size the window had or the program asked for: the window manager's answer to a request may
    // come with the user's move.
    const bool knownSize = !reframed && (now.client.size() == lastLook.client.size() || wasAskedSize(now.client.size()));
    lastLook = now;
    looked = true;
    // A maximised window's frame (often none) is not the frame it is restored with: its minimum
    // size would keep the maximised client size through the restore. Its look is kept all the same,
    // so that the restore is seen as the window manager's change that it is; and the maximised frame
    // seen again just after a restore (the state comes before the frame) counts no minimum either.
    if (isMaximized() || isFullScreen()) {
      maximisedExtents = now.extents;
      return;
    }
    const bool maximisedFrame = now.extents == maximisedExtents && now.extents != knownExtents;
    if (!maximisedFrame && (!extentsKnown || now.extents != knownExtents)) {
      knownExtents = now.extents;
      extentsKnown = true;
      applyMinimumSize();
    }
    if (!changed || userPlaced) return;
    const QRect area = deviceWorkArea(*this);
    // A move the program did not ask for that keeps the frame inside the available area needs no
    // fit whoever made it (a window manager may move a window to keep it on the screen).
    if (pointerHeldOutside(*this) || (knownSize && !wasAskedFor(now) && !area.contains(now.outer()))) {
      userPlaced = true;
      return;
    }
    if (!fitWhilePlacing && !reframed) return;
    // While the program's placement settles it is what the window is held to: given again with a
    // frame other than the one it counted, or when the window manager leaves the area (it may be
    // answering an earlier request still; the placement is the last one asked for). Otherwise the
    // window is only kept inside the available area.
    const bool held = fitWhilePlacing && placedFrame.isValid();
    if (!(held && reframed) && (area.isEmpty() || area.contains(now.outer()))) return;
    const QRect want = held ? deviceScaleOf(*this).rect(placedFrame) : now.outer();
    const QRect target = clientPlacing(deviceScaleOf(*this), want, area, now.extents, leastClient());
    if (target != geometry()) placeInDevicePixels(want, area, now.extents);
  }

  // A window manager may frame the window without moving or resizing it, which the toolkit reports
  // by no event: the frame is looked at a few times a second. A window the program placed is
  // watched until its frame has stayed the same for kSettledPolls looks in a row (at most
  // kMostPolls), any other until its frame is known (at most kMostPolls).
  static constexpr int kPollMs = 100, kSettledPolls = 30, kMostPolls = 150;
  void watchForFrame() {
    if (!fitWhilePlacing && extentsKnown) return;
    framePolls = 0;
    settledPolls = 0;
    watchedFrame = QRect();
    if (!framePoll) {
      framePoll = new QTimer(this);
      framePoll->setInterval(kPollMs);
      QObject::connect(framePoll, &QTimer::timeout, this, [this] {
        frameMaybeKnown();
        const QRect now = isVisible() && looked ? lastLook.outer() : QRect();
        settledPolls = now.isValid() && now == watchedFrame ? settledPolls + 1 : 0;
        watchedFrame = now;
        const bool done = fitWhilePlacing ? settledPolls >= kSettledPolls : extentsKnown;
        if (done || ++framePolls >= kMostPolls) {
          framePoll->stop();
          if (fitWhilePlacing) logPlacement(*this, "settled", &now);
          fitWhilePlacing = false;
        }
      });
    }
    framePoll->start();
  }

  // The program placed the window (or it was restored): it is kept inside the available area while
  // it settles. `placement` is the frame the program asked for, given again if the window manager
  // changes the frame it was counted with; invalid when there is none or it counted no frame (the
  // window was not framed yet).
  void keepInsideWhileSettling(const QRect& placement) {
    placedFrame = placement;
    fitWhilePlacing = true;
    userPlaced = false;
    logPlacement(*this, "begins", nullptr);
    if (isVisible()) watchForFrame();
  }

  // Input methods serve the window only while one of its text fields has the keyboard.
  void refreshTextInput() {
    if (destroying) return;
    TextInputField field;
    call(wm::kTextInputQuery, 0, reinterpret_cast<LParam>(&field));
    const bool typingChanged = field.typing != testAttribute(Qt::WA_InputMethodEnabled);
    const bool caretChanged = !(field.caret == textCaret);
    textCaret = field.caret;
    if (typingChanged) {
      if (!field.typing && !composing.isEmpty()) {
        // The field closed under a composition: it has nowhere to go.
        composing.clear();
        if (hasFocus()) QGuiApplication::inputMethod()->reset();
        update();
      }
      setAttribute(Qt::WA_InputMethodEnabled, field.typing);
    }
    if ((typingChanged || caretChanged) && hasFocus())
      QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
  }

  // Types what is being composed, as a press or leaving the window does in any text field, and
  // resets the input method. An engine that answers the reset by committing its composition itself
  // (ibus-hangul does) sends the same text once more, soon: that copy is not typed again.
  void commitComposition() {
    if (composing.isEmpty()) return;
    const QString text = composing;
    composing.clear();
    update();
    for (QChar c : text)
      if (isPrintableUnit(c.unicode())) call(wm::kChar, c.unicode(), 0);
    echoOfCommit = text;
    echoClock.start();
    QGuiApplication::inputMethod()->reset();
  }
  bool isEchoOfCommit(const QInputMethodEvent& e) {
    if (echoOfCommit.isEmpty()) return false;
    if (echoClock.hasExpired(1000) || !e.preeditString().isEmpty()) {
      echoOfCommit.clear();
      return false;
    }
    if (e.commitString().isEmpty()) return false;  // the engine empties its pre-edit first
    const bool echo = e.commitString() == echoOfCommit;
    echoOfCommit.clear();
    return echo;
  }

  WindowProcedure procedure;
  WindowHandle owner = nullptr;
  void* userData = nullptr;
  QString composing;  // the input method's pre-edit
  QString echoOfCommit;
  QElapsedTimer echoClock;
  Rect textCaret;
  bool destroying = false;
  int handlersRunning = 0;
  bool freeWhenIdle = false;
  FrameStyle style = FrameStyle::Overlapped;
  std::map<std::uintptr_t, int> timers;  // design id -> Qt timer id
  bool pixelStoreFaultedIn = false;
  QRegion invalid;                        // what the program marked for repainting and no paint drew yet
  QMetaObject::Connection screenConnection, dpiConnection;
  int lastDpi = 0;
  bool fitWhilePlacing = false;  // placed by the program (or restored), and the frame has not settled yet
  bool userPlaced = false;       // the user moved or sized the window since the program placed it
  QTimer* framePoll = nullptr;
  int framePolls = 0, settledPolls = 0;
  QRect watchedFrame;  // device pixels
  QRect placedFrame;   // the frame the program asked for last, in the toolkit's numbers (or invalid)
  DeviceFrame lastLook;
  bool looked = false;  // lastLook holds the frame as last seen
  QMargins knownExtents;  // the frame the minimum size was counted with (not a maximised one's)
  bool extentsKnown = false;
  std::optional<QMargins> maximisedExtents;  // the frame last seen while maximised
  QPoint askedClient[kAskedKept], askedFrame[kAskedKept];
  int askedNext = 0;
  QSize askedSize[kAskedKept];
  int askedSizeNext = 0;
  int asking = 0;  // the program's geometry requests under way (OwnRequest)

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::DeferredDelete) return QWidget::event(e);  // frees the widget
    const HandlerScope handling(*this);
    // A disabled window gets no input: a click on it brings the windows it is waiting for forward.
    if (e->type() == QEvent::MouseButtonPress && !isEnabled()) {
      raiseWindowsHolding(this);
      return true;
    }
    // Nor does it keep the keyboard: however it became active (the window manager activates a
    // window on a click on its title bar, a task bar, a key), the window it waits for takes over.
    if (e->type() == QEvent::WindowActivate && !isEnabled()) {
      QPointer<HostWidget> self(this);
      QMetaObject::invokeMethod(
          this,
          [self] {
            if (self && !self->destroying && !self->isEnabled() && self->isActiveWindow()) raiseWindowsHolding(self);
          },
          Qt::QueuedConnection);
    }
    if (e->type() == kPostedMessageEvent) {
      auto* m = static_cast<PostedMessage*>(e);
      call(m->message, m->wParam, m->lParam);
      return true;
    }
    if (e->type() == kSentMessageEvent) {
      auto* m = static_cast<SentMessage*>(e);
      const LResult result = call(m->message, m->wParam, m->lParam);
      std::lock_guard<std::mutex> hold(m->answer->lock);
      m->answer->result = result;
      m->answer->done = true;
      m->answer->ready.notify_all();
      return true;
    }
    return QWidget::event(e);
  }

  void paintEvent(QPaintEvent* e) override {
    if (!pixelStoreFaultedIn) {
      pixelStoreFaultedIn = true;
      faultInPixelStore();
    }
    QPainter painter(this);
    PaintRequest request;
    request.screen = &painter;
    request.update = toRect(e->rect());
    request.updateRegion = &e->region();
    request.client = Rect{0, 0, width(), height()};
    invalid -= e->region();
    call(wm::kPaint, 0, reinterpret_cast<LParam>(&request));
    painter.end();
    paintsCompleted.fetch_add(1);
    refreshTextInput();  // the paint placed the caret
  }

  // The first paint writes every page of the toolkit's freshly made window image (shared with the
  // X server); taking each page at its first write costs more than the whole copy, so they are
  // asked for in one call before it. Advice only: a kernel without it takes them one by one.
  void faultInPixelStore() {
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const auto end = first + static_cast<std::uintptr_t>(image->sizeInBytes());
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = first & ~(page - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
  }

  void resizeEvent(QResizeEvent*) override {
    call(wm::kSize, 0, makePointParam(width(), height()));
    if (asking == 0) frameMaybeKnown();
    noteToolkitPosition();
  }
  void moveEvent(QMoveEvent*) override {
    if (asking == 0) frameMaybeKnown();
    noteToolkitPosition();
  }
  // Hidden by the program (a change of window flags), the window is framed and placed anew when it
  // is shown: its next look is a first one. A window minimised keeps its look.
  void hideEvent(QHideEvent* e) override {
    if (!e->spontaneous()) looked = false;
  }
  // A window restored from maximised is kept inside the available area while it settles, as one
  // the program placed: the window manager may restore it with the minimum size of the maximised
  // frame, which the state change (after the geometry it comes with, or before) let through. The
  // window is looked at afresh: the restored geometry may have been seen already, while the window
  // was still taken for maximised.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(e)->oldState();
    const bool wasMaximised = (before & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
    if (wasMaximised && !isMaximized() && !isFullScreen()) {
      looked = false;
      keepInsideWhileSettling(QRect());
    }
    if (!wasMaximised && (isMaximized() || isFullScreen())) logPlacement(*this, "maximised", nullptr);
    frameMaybeKnown();
  }

  void showEvent(QShowEvent*) override {
    if (!screenConnection && windowHandle()) {
      screenConnection = QObject::connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen*) {
        watchScreenDpi();
        dpiMaybeChanged();
      });
      watchScreenDpi();
    }
    applyMinimumSize();
    frameMaybeKnown();
    watchForFrame();
  }

  void watchScreenDpi() {
    QObject::disconnect(dpiConnection);
    if (QScreen* s = screen())
      dpiConnection = QObject::connect(s, &QScreen::logicalDotsPerInchChanged, this, [this](qreal) { dpiMaybeChanged(); });
  }

  void dpiMaybeChanged() {
    const int dpi = windowDpi(this);
    if (dpi == lastDpi) return;
    lastDpi = dpi;
    Rect suggested = toRect(frameGeometry());
    call(wm::kDpiChanged, static_cast<WParam>(dpi) | (static_cast<WParam>(dpi) << 16), reinterpret_cast<LParam>(&suggested));
  }

  void mousePressEvent(QMouseEvent* e) override {
    // What was composed is typed before the press moves the caret or closes the field.
    commitComposition();
    const LParam p = makePointParam(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
    const WParam f = mouseKeyFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) call(wm::kLButtonDown, f, p);
    else if (e->button() == Qt::RightButton) call(wm::kRButtonDown, f, p);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    const LParam p = makePointParam(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
    const WParam f = mouseKeyFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) call(wm::kLButtonDblClk, f, p);
    else if (e->button() == Qt::RightButton) call(wm::kRButtonDown, f, p);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const LParam p = makePointParam(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
    const WParam f = mouseKeyFlags(e->buttons(), e->modifiers());
    if (e->button() == Qt::LeftButton) call(wm::kLButtonUp, f, p);
    else if (e->button() == Qt::RightButton) call(wm::kRButtonUp, f, p);
    refreshTextInput();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    call(wm::kMouseMove, mouseKeyFlags(e->buttons(), e->modifiers()),
         makePointParam(static_cast<int>(e->position().x()), static_cast<int>(e->position().y())));
  }
  void wheelEvent(QWheelEvent* e) override {
    const QPoint g = e->globalPosition().toPoint();
    const WParam f = mouseKeyFlags(e->buttons(), e->modifiers());
    const QPoint d = e->angleDelta();
    if (d.y() != 0)
      call(wm::kMouseWheel, f | (static_cast<WParam>(static_cast<std::uint16_t>(d.y())) << 16), makePointParam(g.x(), g.y()));
    if (d.x() != 0)
      call(wm::kMouseHWheel, f | (static_cast<WParam>(static_cast<std::uint16_t>(-d.x())) << 16), makePointParam(g.x(), g.y()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    const KeyStateScope keys(e->modifiers());
    const WParam key = virtualKeyOf(e->key(), e->modifiers());
    if (key != 0) call(wm::kKeyDown, key, 0);
    const QString text = e->text();
    for (QChar c : text)
      if (keyUnitMakesCharacter(c.unicode(), e->modifiers())) call(wm::kChar, c.unicode(), 0);
    refreshTextInput();
  }
  // An input method's result arrives as characters, one message per UTF-16 unit, as the design's
  // platform turns it into WM_CHAR; what it is still composing is kept for the field to show.
  void inputMethodEvent(QInputMethodEvent* e) override {
    e->accept();
    if (isEchoOfCommit(*e)) return;
    for (QChar c : e->commitString())
      if (isPrintableUnit(c.unicode())) call(wm::kChar, c.unicode(), 0);
    if (e->preeditString() != composing) {
      composing = e->preeditString();
      update();
    }
    refreshTextInput();
  }
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    switch (query) {
      case Qt::ImEnabled: return testAttribute(Qt::WA_InputMethodEnabled);
      case Qt::ImCursorRectangle:
        return QRect(textCaret.left, textCaret.top, textCaret.right - textCaret.left, textCaret.bottom - textCaret.top);
      // The fields keep their text to themselves: the input method composes from the keys alone.
      case Qt::ImSurroundingText:
      case Qt::ImCurrentSelection: return QString();
      case Qt::ImCursorPosition:
      case Qt::ImAnchorPosition: return 0;
      default: return QWidget::inputMethodQuery(query);
    }
  }
  void focusInEvent(QFocusEvent* e) override {
    QWidget::focusInEvent(e);
    refreshTextInput();
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    const KeyStateScope keys(e->modifiers());
    const WParam key = virtualKeyOf(e->key(), e->modifiers());
    if (key != 0) call(wm::kKeyUp, key, 0);
  }
  void focusOutEvent(QFocusEvent*) override {
    commitComposition();
    call(wm::kKillFocus, 0, 0);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the procedure decides; default processing destroys the window
    call(wm::kClose, 0, 0);
  }
  void timerEvent(QTimerEvent* e) override {
    for (const auto& [id, qtId] : timers) {
      if (qtId == e->timerId()) {
        call(wm::kTimer, id, 0);
        return;
      }
    }
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    DroppedFiles drop;
    // The name's own bytes, from the URL's percent-encoding: a name that is not UTF-8 stays as it is
    // on disk (and is refused by the window) instead of turning into another name.
    for (const QUrl& url : e->mimeData()->urls())
      if (url.isLocalFile())
        drop.files.emplace_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    drop.point = Point{static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
    e->acceptProposedAction();
    call(wm::kDropFiles, 0, reinterpret_cast<LParam>(&drop));
  }
};

HostWidget* host(WindowHandle w) {
  if (!w) return nullptr;
  std::lock_guard<std::mutex> lock(liveMutex);
  auto* h = static_cast<HostWidget*>(w);
  return liveWindows.count(h) ? h : nullptr;
}

// Hands the owner's native window to the window manager as the owned window's transient parent,
// which keeps it above its owner. Asked before every show, since changing a window's frame or
// topmost state may make its native window anew.
void keepAboveOwner(HostWidget* w) {
  HostWidget* owner = host(w->owner);
  if (!owner || owner->destroying) return;
  w->winId();
  owner->winId();
  if (w->windowHandle() && owner->windowHandle()) w->windowHandle()->setTransientParent(owner->windowHandle());
}

// Raises and activates what holds a disabled or blocked window: the shown windows it owns, then an
// open box or chooser of the program.
void raiseWindowsHolding(HostWidget* w) {
  if (!w->isEnabled()) {
    std::vector<HostWidget*> owned;
    {
      std::lock_guard<std::mutex> lock(liveMutex);
      for (HostWidget* other : liveWindows)
        if (other->owner == w && other->isVisible() && !other->destroying) owned.push_back(other);
    }
    for (HostWidget* other : owned) {
      other->raise();
      other->activateWindow();
    }
  }
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != w) {
    modal->raise();
    modal->activateWindow();
  }
}

}  // namespace

WindowHandle createWindow(const CreateRequest& request) {
  auto* w = new HostWidget(request.procedure);
  w->owner = request.owner;
  w->style = request.style;
  w->setWindowFlags(flagsFor(request.style, request.owner != nullptr));
  w->setWindowTitle(QString::fromStdU16String(request.title));
  platform::noteWindowText(w, request.title);
  w->resize(std::max(1, request.width), std::max(1, request.height));
  if (request.x != kUseDefault && request.y != kUseDefault) {
    w->move(request.x, request.y);
    w->keepInsideWhileSettling(QRect());
  }
  if (request.style == FrameStyle::FixedDialog) w->setFixedSize(w->size());
  w->lastDpi = windowDpi(w);
  if (w->call(wm::kCreate, 0, reinterpret_cast<LParam>(request.createParam)) == -1) {
    w->destroying = true;
    delete w;
    return nullptr;
  }
  return w;
}

void destroyWindow(WindowHandle window) {
  HostWidget* w = host(window);
  if (!w || w->destroying) return;
  for (const auto& [id, qtId] : w->timers) w->killTimer(qtId);
  w->timers.clear();
  if (captureHolder == window) releaseCapture();
  w->call(wm::kDestroy, 0, 0);
  w->destroying = true;
  {
    std::lock_guard<std::mutex> lock(liveMutex);
    liveWindows.erase(w);
  }
  w->hide();
  w->freeWhenHandlersEnd();
}

bool isWindow(WindowHandle window) {
  HostWidget* w = host(window);
  return w && !w->destroying;
}

LResult defaultWindowProcedure(WindowHandle window, std::uint32_t message, WParam, LParam) {
  if (message == wm::kClose) destroyWindow(window);
  if (message == wm::kCancelMode) {
    closeActivePopupMenu(nullptr, nullptr);
    if (captureHolder == window) releaseCapture();
  }
  if (message == wm::kEraseBackground) return 1;
  return 0;
}

void* windowUserData(WindowHandle window) {
  HostWidget* w = host(window);
  return w ? w->userData : nullptr;
}
void setWindowUserData(WindowHandle window, void* data) {
  if (HostWidget* w = host(window)) w->userData = data;
}
void setWindowTitle(WindowHandle window, const std::u16string& title) {
  if (HostWidget* w = host(window)) {
    w->setWindowTitle(QString::fromStdU16String(title));
    platform::noteWindowText(w, title);
  }
}
std::u16string windowTitle(WindowHandle window) {
  HostWidget* w = host(window);
  return w ? w->windowTitle().toStdU16String() : std::u16string();
}

void showWindow(WindowHandle window, Show how) {
  HostWidget* w = host(window);
  if (!w) return;
  if (!w->isVisible()) w->invalid = QRegion(w->rect());  // a window that appears is drawn whole
  keepAboveOwner(w);
  if (how == Show::NoActivate) w->setAttribute(Qt::WA_ShowWithoutActivating, true);
  if (how == Show::Restore && w->isMinimized()) w->showNormal();
  else w->show();
  if (how == Show::NoActivate) w->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

bool isWindowVisible(WindowHandle window) {
  HostWidget* w = host(window);
  return w && w->isVisible();
}

void bringToFront(WindowHandle window) {
  HostWidget* w = host(window);
  if (!w) return;
  w->raise();
  w->activateWindow();
  raiseWindowsHolding(w);  // a dialog that holds this window stays above it
}

void enableWindow(WindowHandle window, bool enabled) {
  if (HostWidget* w = host(window)) w->setEnabled(enabled);
}

bool isWindowEnabled(WindowHandle window) {
  HostWidget* w = host(window);
  return w && w->isEnabled();
}

void requestTopmost(WindowHandle window, bool on) {
  HostWidget* w = host(window);
  auto settled = [on](const QWidget* widget) { return bool(widget->windowFlags() & Qt::WindowStaysOnTopHint) == on; };
  if (!w || settled(w)) return;
  // Changing the flags re-creates the native window, which must not happen inside a paint.
  QPointer<HostWidget> guard(w);
  QMetaObject::invokeMethod(
      w,
      [guard, on, settled] {
        if (!guard || guard->destroying || settled(guard)) return;
        const bool visible = guard->isVisible();
        guard->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        keepAboveOwner(guard);
        if (visible) guard->show();
      },
      Qt::QueuedConnection);
}

bool isTopmost(WindowHandle window) {
  HostWidget* w = host(window);
  return w && (w->windowFlags() & Qt::WindowStaysOnTopHint);
}

bool isForeground(WindowHandle window) {
  HostWidget* w = host(window);
  return w && w->isActiveWindow();
}

bool hasKeyboardFocus(WindowHandle window) {
  HostWidget* w = host(window);
  return w && w->hasFocus();
}

bool anyWindowActive() { return QApplication::activeWindow() != nullptr; }

void updateWindow(WindowHandle window) {
  // Only what was marked: a quick paint of one area must not redraw the whole window.
  HostWidget* w = host(window);
  if (w && !w->invalid.isEmpty()) w->repaint(w->invalid);
}

void invalidate(WindowHandle window, const Rect* rect) {
  HostWidget* w = host(window);
  if (!w) return;
  const QRect area = rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top) : w->rect();
  if (area.isEmpty()) return;
  w->invalid += area;
  w->update(area);
}

std::uintptr_t setTimer(WindowHandle window, std::uintptr_t id, unsigned milliseconds) {
  HostWidget* w = host(window);
  if (!w || w->destroying) return 0;
  auto it = w->timers.find(id);
  if (it != w->timers.end()) w->killTimer(it->second);
  const int qtId = w->startTimer(static_cast<int>(milliseconds), Qt::PreciseTimer);
  if (qtId == 0) {
    if (it != w->timers.end()) w->timers.erase(it);
    return 0;
  }
  w->timers[id] = qtId;
  return id;
}

void killTimer(WindowHandle window, std::uintptr_t id) {
  HostWidget* w = host(window);
  if (!w) return;
  auto it = w->timers.find(id);
  if (it == w->timers.end()) return;
  w->killTimer(it->second);
  w->timers.erase(it);
}

bool timerRunning(WindowHandle window, std::uintptr_t id) {
  HostWidget* w = host(window);
  return w && w->timers.count(id) != 0;
}

bool postWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  std::lock_guard<std::mutex> lock(liveMutex);
  auto* w = static_cast<HostWidget*>(window);
  if (!w || !liveWindows.count(w)) return false;
  QCoreApplication::postEvent(w, new PostedMessage(message, wParam, lParam));
  return true;
}

bool isLiveWindow(WindowHandle window) {
  std::lock_guard<std::mutex> lock(liveMutex);
  auto* w = static_cast<HostWidget*>(window);
  return w && liveWindows.count(w);  // a window leaves the set as its destruction begins
}

bool sendWindowMessageTimeout(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                              unsigned timeoutMs, LResult* result) {
  auto answer = std::make_shared<SentAnswer>();
  {
    std::lock_guard<std::mutex> lock(liveMutex);
    auto* w = static_cast<HostWidget*>(window);
    if (!w || !liveWindows.count(w)) return false;
    if (QThread::currentThread() == w->thread()) {
      if (result) *result = w->call(message, wParam, lParam);
      return true;
    }
    QCoreApplication::postEvent(w, new SentMessage(message, wParam, lParam, answer));
  }
  std::unique_lock<std::mutex> hold(answer->lock);
  if (!answer->ready.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return answer->done; })) return false;
  if (result) *result = answer->result;
  return true;
}

std::uint32_t registerWindowMessage(const char* name) {
  static std::mutex lock;
  static auto* numbers = new std::map<std::string, std::uint32_t>;  // lives for the process
  std::lock_guard<std::mutex> hold(lock);
  return numbers->emplace(name, 0xC000u + static_cast<std::uint32_t>(numbers->size())).first->second;
}

LResult sendWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  HostWidget* w = host(window);
  return w ? w->call(message, wParam, lParam) : 0;
}

void setCapture(WindowHandle window) {
  if (captureHolder == window) return;
  WindowHandle old = captureHolder;
  captureHolder = window;
  if (old) sendWindowMessage(old, wm::kCaptureChanged, 0, 0);
}

void releaseCapture() {
  WindowHandle old = captureHolder;
  captureHolder = nullptr;
  if (old) sendWindowMessage(old, wm::kCaptureChanged, 0, 0);
}

WindowHandle capture() { return captureHolder; }

// Qt merges queued moves itself and does not expose its queue; the answer "none waiting" makes
// every move a full one, which is slower at worst, never wrong.
bool mouseMoveQueued(WindowHandle) { return false; }

namespace {
bool heldShift = false, heldControl = false, heldAlt = false;
}

void holdKeyForInput(WParam virtualKey, bool held) {
  if (virtualKey == vk::kShift) heldShift = held;
  if (virtualKey == vk::kControl) heldControl = held;
  if (virtualKey == vk::kMenu) heldAlt = held;
}

bool keyDown(WParam virtualKey) {
  if ((virtualKey == vk::kShift && heldShift) || (virtualKey == vk::kControl && heldControl) ||
      (virtualKey == vk::kMenu && heldAlt))
    return true;
  const Qt::KeyboardModifiers m = keyStateDepth > 0 ? keyStateOfMessage : QGuiApplication::queryKeyboardModifiers();
  if (virtualKey == vk::kShift) return m & Qt::ShiftModifier;
  if (virtualKey == vk::kControl) return m & Qt::ControlModifier;
  if (virtualKey == vk::kMenu) return m & Qt::AltModifier;
  return false;
}

std::u16string composingText(WindowHandle window) {
  HostWidget* w = host(window);
  return w ? w->composing.toStdU16String() : std::u16string();
}

void setCursor(WindowHandle window, Cursor cursor) {
  HostWidget* w = host(window);
  if (!w) return;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (cursor) {
    case Cursor::Arrow: shape = Qt::ArrowCursor; break;
    case Cursor::Hand: shape = Qt::PointingHandCursor; break;
    case Cursor::SizeWE: shape = Qt::SizeHorCursor; break;
    case Cursor::SizeNS: shape = Qt::SizeVerCursor; break;
    case Cursor::SizeNWSE: shape = Qt::SizeFDiagCursor; break;
    case Cursor::SizeNESW: shape = Qt::SizeBDiagCursor; break;
    case Cursor::SizeAll: shape = Qt::SizeAllCursor; break;
    case Cursor::Cross: shape = Qt::CrossCursor; break;
    case Cursor::IBeam: shape = Qt::IBeamCursor; break;
    case Cursor::Wait: shape = Qt::WaitCursor; break;
  }
  w->setCursor(shape);
}

Rect windowRect(WindowHandle window) {
  HostWidget* w = host(window);
  return w ? toRect(w->frameGeometry()) : Rect{};
}

Rect clientRect(WindowHandle window) {
  HostWidget* w = host(window);
  return w ? Rect{0, 0, w->width(), w->height()} : Rect{};
}

Point clientToScreen(WindowHandle window, Point p) {
  HostWidget* w = host(window);
  if (!w) return p;
  const QPoint g = w->mapToGlobal(QPoint(p.x, p.y));
  return Point{g.x(), g.y()};
}

WindowHandle topLevelWindowAt(Point screenPoint) {
  QWidget* top = QApplication::topLevelAt(QPoint(screenPoint.x, screenPoint.y));
  if (!top) return nullptr;
  std::lock_guard<std::mutex> lock(liveMutex);
  for (HostWidget* w : liveWindows)
    if (!w->destroying && w == top) return w;
  return nullptr;
}

Point cursorPosition() {
  const QPoint p = QCursor::pos();
  return Point{p.x(), p.y()};
}

void placeWindow(WindowHandle window, int x, int y, int width, int height, bool keepPosition, bool keepSize) {
  HostWidget* w = host(window);
  if (!w) return;
  DeviceFrame now;
  if (!keepPosition && !keepSize && w->isVisible() && readDeviceFrame(*w, &now) && now.framed) {
    // The placement is what the window manager's answers are held to from now on, this request's
    // own answer included.
    const QRect placement(x, y, width, height);
    w->keepInsideWhileSettling(placement);
    w->placeInDevicePixels(deviceScaleOf(*w).rect(placement), deviceWorkArea(*w), now.extents);
    return;
  }
  const QSize extra = w->frameGeometry().size() - w->size();
  const QSize client(std::max(1, width - extra.width()), std::max(1, height - extra.height()));
  const HostWidget::OwnRequest ownRequest(*w);
  if (!keepSize) {
    if (w->style == FrameStyle::FixedDialog) w->setFixedSize(client);
    else w->resize(client);
  }
  if (!keepPosition) w->move(x, y);
  // Not framed yet: there is no placement to hold the frame to, only the screen.
  if (!keepPosition && !keepSize) w->keepInsideWhileSettling(QRect());
}

void setFrameStyle(WindowHandle window, FrameStyle style) {
  HostWidget* w = host(window);
  if (!w || w->style == style) return;
  const bool visible = w->isVisible();
  const QSize client = w->size();
  const HostWidget::OwnRequest ownRequest(*w);
  w->style = style;
  // A shown window keeps its native window and is restyled in place: a new one would be mapped
  // anew, and the window manager would frame and place it again after the placement that follows.
  const Qt::WindowFlags flags = flagsFor(style, w->owner != nullptr);
  if (visible && w->windowHandle() && ((flags ^ w->windowFlags()) & Qt::WindowType_Mask) == 0) {
    w->overrideWindowFlags(flags);
    w->windowHandle()->setFlags(flags);
  } else {
    w->setWindowFlags(flags);  // hides the window; shown again below
  }
  if (style == FrameStyle::FixedDialog) {
    w->setFixedSize(client);
  } else {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(client);
    w->applyMinimumSize();
  }
  keepAboveOwner(w);
  if (visible) w->show();
}

FrameStyle frameStyle(WindowHandle window) {
  HostWidget* w = host(window);
  return w ? w->style : FrameStyle::Overlapped;
}

Rect workAreaAt(Point screenPoint) {
  QScreen* s = QGuiApplication::screenAt(QPoint(screenPoint.x, screenPoint.y));
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? toRect(s->availableGeometry()) : Rect{};
}

Rect workAreaOf(WindowHandle window) {
  HostWidget* w = host(window);
  QScreen* s = w ? w->screen() : nullptr;
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? toRect(s->availableGeometry()) : Rect{};
}

Rect virtualScreen() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? toRect(s->virtualGeometry()) : Rect{};
}

int windowDpi(WindowHandle window) {
  HostWidget* w = static_cast<HostWidget*>(window);
  QScreen* s = (w && host(window)) ? w->screen() : nullptr;
  if (!s) s = QGuiApplication::primaryScreen();
  const int dpi = s ? static_cast<int>(std::lround(s->logicalDotsPerInch())) : 96;
  return dpi >= 1 ? dpi : 96;
}

int systemDpi() {
  QScreen* s = QGuiApplication::primaryScreen();
  const int dpi = s ? static_cast<int>(std::lround(s->logicalDotsPerInch())) : 96;
  return dpi >= 1 ? dpi : 96;
}

int runMessageLoop() { return QApplication::exec(); }

void postQuit(int code) { QCoreApplication::postEvent(&quitCarrier(), new QuitMessage(code)); }

bool pumpPendingMessages(int* handled) {
  const int outerDepth = countedDepth, outerCalls = countedCalls;
  countedDepth = procedureDepth;
  countedCalls = 0;
  ++pumpDepth;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  --pumpDepth;
  if (handled) *handled = countedCalls;
  countedDepth = outerDepth;
  countedCalls = outerCalls;
  return !quitPending;
}

bool pumpMessagesFor(unsigned milliseconds, int wakeFd, const std::function<bool()>& enough) {
  auto fdReady = [wakeFd] {
    if (wakeFd < 0) return false;
    pollfd p{wakeFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  };
  ++pumpDepth;
  QElapsedTimer clock;
  clock.start();
  // The timer and the notifier only wake the wait; nothing is connected to the timer. The timer
  // is armed anew for the time left before every wait, since a wait may end on other events.
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  std::optional<QSocketNotifier> notifier;
  if (wakeFd >= 0) {
    QSocketNotifier& n = notifier.emplace(wakeFd, QSocketNotifier::Read);
    QObject::connect(&n, &QSocketNotifier::activated, &n, [&n] { n.setEnabled(false); });
  }
  while (!quitPending && !fdReady()) {
    const qint64 left = static_cast<qint64>(milliseconds) - clock.elapsed();
    if (left <= 0) break;
    wake.start(static_cast<int>(left));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (enough && enough()) break;
  }
  --pumpDepth;
  return !quitPending;
}

bool quitRequested(int* code) {
  if (quitPending && code) *code = quitCode;
  return quitPending;
}

void clearQuitRequest() {
  quitPending = false;
  quitCode = 0;
}

bool closeActivePopupMenu(int* itemCount, Point* origin) {
  QWidget* popup = QApplication::activePopupWidget();
  if (!popup) return false;
  if (auto* menu = qobject_cast<QMenu*>(popup)) {
    if (itemCount) *itemCount = static_cast<int>(menu->actions().size());
  }
  if (origin) *origin = Point{popup->frameGeometry().left(), popup->frameGeometry().top()};
  popup->close();
  return true;
}

void cancelModalWindows(WindowHandle keep) {
  closeActivePopupMenu(nullptr, nullptr);
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  for (WindowHandle other : programWindows())
    if (other != keep && isWindowVisible(other)) postWindowMessage(other, wm::kClose, 0, 0);
}

std::vector<WindowHandle> programWindows() {
  std::lock_guard<std::mutex> lock(liveMutex);
  std::vector<WindowHandle> all;
  for (HostWidget* w : liveWindows)
    if (!w->destroying) all.push_back(w);
  return all;
}

WindowProcedure windowProcedure(WindowHandle window) {
  HostWidget* w = host(window);
  return w ? w->procedure : nullptr;
}

bool grabWindowPixels(WindowHandle window, int* width, int* height, std::vector<std::uint8_t>* pixels) {
  HostWidget* w = host(window);
  if (!w || w->width() <= 0 || w->height() <= 0) return false;
  const QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
  *width = image.width();
  *height = image.height();
  pixels->resize(static_cast<std::size_t>(image.width()) * image.height() * 4);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(pixels->data() + static_cast<std::size_t>(y) * image.width() * 4, image.constScanLine(y),
                static_cast<std::size_t>(image.width()) * 4);
  return true;
}

std::int64_t completedPaintCount() { return paintsCompleted.load(); }

}  // namespace window
