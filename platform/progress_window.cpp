/*
 * Puts a job's status text, progress bar and optional cancel button into a parentless Qt widget
 * driven through free functions. The spec is read once, during construction; later changes go
 * straight to the child controls, which also hold the state that the view function reads back.
 * User actions travel the other way, through the two callbacks copied from the spec. The setters
 * and the view accept a null window.
 */
#include "platform/progress_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace platform {

namespace {
QString q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string u(const QString& s) { return s.toStdU16String(); }
// Rect's right and bottom are exclusive, so left 10 and right 110 give a width of 100.
QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
}  // namespace

// The controls are children that Qt deletes with the window; the window itself has no parent, so
// it lives until destroyProgressWindow.
class ProgressWindow : public QWidget {
 public:
  explicit ProgressWindow(const ProgressWindowSpec& spec)
      : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint),
        closeRequested(spec.closeRequested) {
    setWindowTitle(q(spec.caption));
    setFixedSize(spec.clientWidth, spec.clientHeight);
    font = createFont(spec.font);
    text = new QLabel(q(spec.text), this);
    // Without this the label would guess the format, and a status containing tags could be
    // rendered as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(toQRect(spec.textRect));
    bar = new QProgressBar(this);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setGeometry(toQRect(spec.barRect));
    if (const QFont* f = fontOf(font)) text->setFont(*f);
    if (!spec.cancelText.empty()) {
      button = new QPushButton(q(spec.cancelText), this);
      button->setGeometry(toQRect(spec.buttonRect));
      if (const QFont* f = fontOf(font)) button->setFont(*f);
      // The callback is captured by value because the spec may be gone by the time of a click.
      QObject::connect(button, &QPushButton::clicked, this, [cancel = spec.cancelClicked] {
        if (cancel) cancel();
      });
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect work = screen->availableGeometry();
      // Relies on the fixed size set above. The work area's origin counts too: top 40, height 1040
      // and a window 200 high give y = 40 + 420 = 460.
      move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
    }
  }
  ~ProgressWindow() override { deleteFont(font); }

  QLabel* text = nullptr;
  QProgressBar* bar = nullptr;
  QPushButton* button = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // closing never destroys the window: the job decides
    if (closeRequested) closeRequested();
  }

 private:
  FontHandle font = nullptr;
  std::function<void()> closeRequested;
};

ProgressWindow* createProgressWindow(const ProgressWindowSpec& spec) {
  auto* window = new ProgressWindow(spec);
  window->show();
  return window;
}

void destroyProgressWindow(ProgressWindow* window) { delete window; }

void setProgressText(ProgressWindow* window, const std::u16string& text) {
  if (window) window->text->setText(q(text));
}

void setProgressPosition(ProgressWindow* window, int position) {
  if (window) window->bar->setValue(position);
}

void startProgressMarquee(ProgressWindow* window) {
  if (window) window->bar->setRange(0, 0);  // Qt's busy indicator
}

void setProgressCancel(ProgressWindow* window, bool visible, bool enabled) {
  // The button is null when the spec's cancel text was empty.
  if (!window || !window->button) return;
  window->button->setVisible(visible);
  window->button->setEnabled(enabled);
}

void setProgressWindowVisible(ProgressWindow* window, bool visible) {
  if (!window) return;
  if (!visible) {
    window->hide();
    return;
  }
  // Must be set before show(), which reads it to decide on activation.
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->show();
}

ProgressWindowView progressWindowView(const ProgressWindow* window) {
  ProgressWindowView v;
  if (!window) return v;
  v.visible = window->isVisible();
  v.caption = u(window->windowTitle());
  v.text = u(window->text->text());
  v.position = window->bar->value();
  // A maximum of 0 is what startProgressMarquee leaves; the normal range ends at 1000.
  v.marquee = window->bar->maximum() == 0;
  v.hasCancel = window->button != nullptr;
  // isHidden() tells the button's own state, so it still counts as visible while only the window
  // is hidden; isVisible() would not.
  v.cancelVisible = v.hasCancel && !window->button->isHidden();
  v.cancelEnabled = v.hasCancel && window->button->isEnabled();
  return v;
}

}  // namespace platform
