#pragma once
// Message boxes in tests: recorded instead of shown, for the life of a recorder. Recorders nest: when
// one goes, the boxes go back to whoever had them before it (another recorder, or the screen).
#include "platform/ui/messagebox.h"

#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

namespace testsupport {

// Who takes the message boxes while it lives; the chain of them goes back to the real boxes.
class MessageBoxTaker {
public:
    MessageBoxTaker(const MessageBoxTaker&) = delete;
    MessageBoxTaker& operator=(const MessageBoxTaker&) = delete;

protected:
    explicit MessageBoxTaker(bool records);
    ~MessageBoxTaker();
    virtual void take(const ui::MessageBoxRecord& box) = 0;

private:
    static void install(MessageBoxTaker* taker);

    bool m_records;
    MessageBoxTaker* m_previous = nullptr;
};

// Records every box instead of showing it. A box is answered (its one button) when the recorder has
// noted it and, if given, whileOpen has run: whileOpen sees the program as it stands while its box is
// open.
class MessageBoxRecorder : public MessageBoxTaker {
public:
    using WhileOpen = std::function<void(const ui::MessageBoxRecord&)>;

    explicit MessageBoxRecorder(WhileOpen whileOpen = {});
    ~MessageBoxRecorder();

    void setWhileOpen(WhileOpen whileOpen) { m_whileOpen = std::move(whileOpen); }

    const std::vector<ui::MessageBoxRecord>& records() const { return m_boxes; }
    std::size_t size() const { return m_boxes.size(); }
    bool empty() const { return m_boxes.empty(); }
    void clear() { m_boxes.clear(); }
    const ui::MessageBoxRecord& operator[](std::size_t i) const { return m_boxes[i]; }
    const ui::MessageBoxRecord& front() const { return m_boxes.front(); }
    const ui::MessageBoxRecord& back() const { return m_boxes.back(); }
    auto begin() const { return m_boxes.begin(); }
    auto end() const { return m_boxes.end(); }
    // The boxes' texts in the order they came.
    QStringList texts() const;

private:
    void take(const ui::MessageBoxRecord& box) override;

    std::vector<ui::MessageBoxRecord> m_boxes;
    WhileOpen m_whileOpen;
};

// Lets the real boxes show for its own life, for a test that closes them as a user does.
class RealMessageBoxes : public MessageBoxTaker {
public:
    RealMessageBoxes();
    ~RealMessageBoxes();

private:
    void take(const ui::MessageBoxRecord&) override {}
};

} // namespace testsupport
