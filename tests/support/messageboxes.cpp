#include "tests/support/messageboxes.h"

namespace testsupport {

namespace {
// The newest taker; each one knows the one before it.
MessageBoxTaker* g_current = nullptr;
} // namespace

MessageBoxTaker::MessageBoxTaker(bool records)
    : m_records(records), m_previous(g_current)
{
    install(this);
}

MessageBoxTaker::~MessageBoxTaker()
{
    if (g_current == this) {
        install(m_previous);
        return;
    }
    // Not the newest (gone out of order): the chain skips it, the newest keeps the boxes.
    for (MessageBoxTaker* t = g_current; t; t = t->m_previous) {
        if (t->m_previous == this) {
            t->m_previous = m_previous;
            break;
        }
    }
}

void MessageBoxTaker::install(MessageBoxTaker* taker)
{
    g_current = taker;
    if (taker && taker->m_records)
        ui::setMessageBoxObserver([taker](const ui::MessageBoxRecord& box) { taker->take(box); });
    else
        ui::setMessageBoxObserver({});
}

MessageBoxRecorder::MessageBoxRecorder(WhileOpen whileOpen)
    : MessageBoxTaker(true), m_whileOpen(std::move(whileOpen))
{
}

MessageBoxRecorder::~MessageBoxRecorder() = default;

QStringList MessageBoxRecorder::texts() const
{
    QStringList texts;
    for (const ui::MessageBoxRecord& box : m_boxes)
        texts << box.text;
    return texts;
}

void MessageBoxRecorder::take(const ui::MessageBoxRecord& box)
{
    m_boxes.push_back(box);
    if (m_whileOpen)
        m_whileOpen(box);
}

RealMessageBoxes::RealMessageBoxes()
    : MessageBoxTaker(false)
{
}

RealMessageBoxes::~RealMessageBoxes() = default;

} // namespace testsupport
