/*
 * Keeps the whole text in full_ and elides from it afresh on each new text or resize, so widening
 * restores what was cut.
 */
#include "status_line.hpp"

#include <QFontMetrics>

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(1);
}

void StatusLine::SetFullText(const QString& text) {
    full_ = text;
    Elide();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void StatusLine::Elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width()));
}
