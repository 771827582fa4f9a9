#pragma once
#include <QString>

class QWidget;

namespace ui {

// The visible text of any control the templates and forms make: edits (multi-line ones with CR LF line
// breaks), buttons, labels, group boxes, IP address controls (dotted). Other widgets have none.
QString widgetText(const QWidget* w);
void setWidgetText(QWidget* w, const QString& text);

} // namespace ui
