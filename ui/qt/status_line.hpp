#pragma once

#include <QLabel>
#include <QString>

// The shape preview's status line: plain text, whatever it holds (a box
// line such as "<b>x</b>" is shown as typed), elided at the end with "..."
// when the window is too narrow for it, as the Win32 one is.
class StatusLine : public QLabel {
    Q_OBJECT

  public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& fullText() const { return full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Elide();

    QString full_;
};
